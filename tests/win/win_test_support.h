// Helpers shared by the Windows unit tests.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

// A fresh empty folder under the temporary directory, removed on destruction.
class TempFolder {
public:
    explicit TempFolder(const char* name);
    ~TempFolder();
    const std::string& path() const { return path_; }  // with a trailing backslash
    std::string operator/(const std::string& child) const { return path_ + child; }

private:
    std::string path_;
};

bool PathExists(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
// The whole file's bytes; "<missing>" when it cannot be opened.
std::string ReadFileText(const std::string& path);
void RemoveTree(const std::string& path);

// Watches for a top-level dialog of this process whose caption is `caption`,
// records the text of control `textId`, and presses `button` on it.  Used to
// answer modal boxes and dialogs that a call under test shows.
class DialogAnswerer {
public:
    DialogAnswerer(const char* caption, int button, int textId = 0xFFFF, int checkBox = 0);
    ~DialogAnswerer();
    // Texts seen, one per dialog answered, separated by '|'.
    std::string seen() const;
    int answered() const { return answered_.load(); }

private:
    void Run();
    std::string caption_;
    int button_, textId_, checkBox_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    mutable std::atomic<bool> lock_{false};
    std::string seen_;
    std::thread thread_;
};

// Loads _KVRES.DLL from the test program's folder and binds it to the
// resource lookup, as startup does.
HMODULE BindEngineResources();
