// The user's status message kept on the server: reading it into the Setting screen
// and sending a new one from it. The screen implements ISettingStatus.
#pragma once
#include <cstdint>

#include "app/ModuleClients.h"

class CLayoutDocument;

class ISettingStatus {
 public:
  virtual ~ISettingStatus() = default;
  // The text last received from the server: 131 UTF-16 units, terminated.
  virtual char16_t* ReceivedText() = 0;
  // When that text was set, seconds since 1970.
  virtual uint32_t& ReceivedTime() = 0;
  // Set while the screen waits to ask the user about the received text; cleared when
  // no text could be had.
  virtual uint8_t& PendingQuestion() = 0;
  // The new text the user typed (at most 30 characters are sent).
  virtual const char16_t* NewText() const = 0;
  // Draws the screen again (with the popup over it).
  virtual void Redraw() = 0;
  // The layout document the busy popup goes on, and the remote-access instance the
  // exchange runs on.
  virtual CLayoutDocument* StatusLayout() = 0;
  virtual RelavoClient StatusRemote() = 0;
};

// Asks the server for the status message: 1 with the received text and time set; 0
// when the link is down or the exchange failed, after the network error message and
// with the pending question cleared.
int GetStatusMessage(ISettingStatus& screen, int32_t session);
// Sends the screen's new text as the status message: the request's result (1 when it
// was sent), -5 when the link is down.
int SetStatusMessage(ISettingStatus& screen, int32_t session);
