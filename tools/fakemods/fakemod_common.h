// Shared state of the fake module libraries used by the program's tests: one call log
// and one script for all five, and a registry that names the fake module objects.
//
// Environment:
//   FAKEMOD_LOG     native path of the call log; every call appends one line
//                   "<Lib>.<Slot>(<arguments after the module object>)".
//   FAKEMOD_SCRIPT  native path of a script, read at every call; one rule a line:
//                   "<Lib>.<Slot> [ret=<integer>|ret=null] [delay=<ms>] [text=<UTF-8 to the end>]"
//                   text= is written, terminated, into the slot's first writable UTF-16 argument.
//                   "<Lib>.create null"   (mModuleCreate answers null)
//                   Without a rule: integers 1, pointers a non-null dummy, floats 0.
#pragma once
#include <cstdint>
#include <string>

#define FAKEMOD_API extern "C" __attribute__((visibility("default")))

struct FakeRule {
  bool found = false;
  bool hasRet = false;
  bool retNull = false;
  int64_t ret = 0;
  int delayMs = 0;
  char text[512] = {};  // UTF-8; empty = none
  bool hasText = false;
};

// The rule for "<lib>.<slot>" (the last matching line wins).
FAKEMOD_API void fakemod_rule(const char* lib, const char* slot, FakeRule* out);
FAKEMOD_API void fakemod_log(const char* line);
// Registers a module object under "<lib>#<n>" (n counts from 1 per library).
FAKEMOD_API int fakemod_register(const void* object, const char* lib);
FAKEMOD_API void fakemod_unregister(const void* object);
// The registered name of an object, or an empty text.
FAKEMOD_API void fakemod_name(const void* object, char* out, size_t cap);
