// End-to-end runs of the real engine from a real setup folder: a test
// describes its product media with the media writer's model and its script
// as kvasm source; the fixture builds the folder (engine.exe, VPAK51.DLL,
// SETUP.INS, layout.bin, os.dat, the support media "setupsys" holding the
// resource library, the author's support media "setuplib" when a test
// describes one, and the product media "data"), runs engine.exe under
// Wine and hands back what the run left on the Wine drive.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/media_writer.h"
#include "wine_session.h"

namespace kv::e2e {

// zlib at level 6, as kvmedia compresses.
kvfmt::MediaCompressor ZlibCompressor();

// Bytes of a file made for a payload: `size` bytes, compressible text or
// incompressible noise from `seed`.
kvfmt::MediaBytes PayloadBytes(size_t size, bool compressible, uint32_t seed);

struct EngineOutcome {
    RunResult run;
    std::vector<DriveResult> boxes;
    std::map<std::string, std::string> results;   // [Results] of the results INI the script wrote
};

class SetupRun : public ::testing::Test {
public:
    void SetUp() override;

    // A component with one destination and its groups (selected, visible).
    static kvfmt::MediaSpecComponent Component(const std::string& name, const std::string& destination,
                                               const std::vector<std::string>& groups);
    static kvfmt::MediaSpecFile File(const std::string& dir, const std::string& name, const std::string& text);
    // A file group of the product media holding `files`.
    static kvfmt::MediaSpecGroup Group(const std::string& name, std::vector<kvfmt::MediaSpecFile> files);
    // Every file below the Unix folder `root`: its relative path ('/'
    // separated) to its contents; empty when the folder does not exist.
    static std::map<std::string, std::string> Tree(const std::string& root);

    // Builds the setup folder: media `data_` (when it has components or groups),
    // the support media, layout.bin, os.dat, the engine and the script.
    // False (with a test failure) when any part cannot be built.
    bool Build(const std::string& kvasmSource);

    // Runs engine.exe from the setup folder; each entry of `answers` is a
    // button to press on the next box whose caption contains the text.
    EngineOutcome Run(const std::vector<std::string>& args = {},
                      const std::vector<std::pair<std::string, int>>& answers = {});

    // Declarations every test script starts with: the 25 predefined strings
    // (so SRCDIR, TARGETDIR, SUPPORTDIR ... are filled), $sNum for reports,
    // $sText, $sErrMedia, $sErrComponent, $sErrGroup and $sErrFile,
    // the engine's numbers 0 to 6 (%nResult is 0, the result register;
    // %nRestart is 3), then %nScratch and %nDisk.
    static std::string Prologue();

    // A folder below the work folder (Unix path) and its Wine spelling.
    std::string Dir(const std::string& sub) const { return work_ + "/" + sub; }
    std::string WineDir(const std::string& sub) const { return to_wine_path(Dir(sub)); }
    // The Wine path of the INI the script writes its observations to (section Results).
    std::string ResultsIni() const { return to_wine_path(work_ + "/results.ini"); }
    // The [Results] section of that INI as the script left it.
    std::map<std::string, std::string> ReadResults() const;
    // kvasm statements that write number variable `var` under `key` into the results INI
    // (needs a string variable $sNum of at least 32 bytes declared).
    std::string ReportNumber(const std::string& key, const std::string& var) const;
    // The same for a string variable.
    std::string ReportText(const std::string& key, const std::string& var) const;
    // `text` as a kvasm string literal.
    static std::string Literal(const std::string& text);

    std::string work_;
    std::string setupDir_;          // Unix path of the folder engine.exe runs from
    kvfmt::MediaSpec data_;         // the product media (first volume data1.cab)
    kvfmt::MediaSpec user_;         // the author's support media "setuplib" (_user1.cab), built when it has components
    bool diskFolders_ = false;      // volumes n in DISKn folders
    bool compressSupport_ = true;
    bool shipUninstaller_ = false;  // KvUninst.exe among the support files (the engine copies it to C:\windows)
    std::vector<kvfmt::MediaSpecFile> supportFiles_;   // more files the engine unpacks into SUPPORTDIR
    kvfmt::MediaBuildResult dataBuilt_;
};

}  // namespace kv::e2e
