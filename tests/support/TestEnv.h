// A private device root and runtime folder for one test process.
#pragma once
#include <string>

class TestEnv {
 public:
  // Makes fresh temporary folders, points the platform layer at them and exports
  // TOVIRA_ROOT / TOVIRA_RUNTIME_DIR so child processes use the same ones.
  TestEnv();
  ~TestEnv();  // removes both folders
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  const std::string& root() const { return root_; }
  const std::string& runtime() const { return runtime_; }
  // Native path of a device-relative path ("UserData/x" -> <root>/UserData/x).
  std::string Native(const std::string& relative) const { return root_ + "/" + relative; }
  // Writes a file below the root, creating its folders.
  void WriteFile(const std::string& relative, const std::string& content) const;
  std::string ReadFile(const std::string& relative) const;

 private:
  std::string base_;
  std::string root_;
  std::string runtime_;
};

// Runs a program and returns its exit status (-1 when it could not run); the
// output of both streams is returned through `output` when given.
int RunProgram(const std::string& commandLine, std::string* output = nullptr);
