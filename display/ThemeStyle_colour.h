// Colour adjustment of the loaded theme: brightness and saturation steps -5..+5
// applied to every pen and brush from its base colour (ThemeStyle slots 29-31).
#pragma once

// Factors by step (entry = step + 5), single-precision constants widened to double.
inline constexpr float kThemeBrightnessFactors[11] = {0.7f,  0.76f, 0.82f, 0.88f, 0.94f, 1.0f,
                                                      1.06f, 1.12f, 1.18f, 1.24f, 1.3f};
inline constexpr float kThemeSaturationFactors[11] = {0.1f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.5f, 2.0f, 2.8f, 3.5f};
// A step outside -5..+5 is clamped to the nearest end of the table.
inline int ColourStepIndex(int step) { return (step < -5 ? -5 : step > 5 ? 5 : step) + 5; }
