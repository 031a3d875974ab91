// Fuzz target for the uninstall log reader.  Any input must be read or
// refused with a store error code, without a crash; an accepted log must
// enumerate exactly the records its header and kind table count.
//
// Built with KV_LOG_SEED_WRITER defined, this file is instead the small
// program that writes the seed logs into the directory it is given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/uninstall_log.h"

#ifndef KV_LOG_SEED_WRITER

namespace {

bool CountItem(void* context, const char*, size_t)
{
    ++*static_cast<size_t*>(context);
    return true;
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "log fuzz: %s\n", what);
        std::abort();
    }
}

// Reads everything an accepted log holds and checks its counts agree.
void Exercise(const uint8_t* data, size_t size)
{
    int error = 1;
    kvfmt::LogHandle* log = kvfmt::LogOpenBuffer(data, size, &error);
    if (log == nullptr) {
        Check(error < 0 && error >= kvfmt::kLogErrChecksum, "refusal without a store error code");
        return;
    }
    Check(error == kvfmt::kLogOk, "accepted with an error code");
    char buffer[261];
    for (int slot = 1; slot <= 13; ++slot) kvfmt::LogQueryInfo(log, slot, buffer, sizeof buffer);
    const int64_t total = kvfmt::LogQueryInfo(log, kvfmt::kLogSlotRecordCount, nullptr, 0);

    int64_t seen = 0;
    for (int k = 0; k < kvfmt::LogKindCount(log); ++k) {
        kvfmt::LogKindView view{};
        Check(kvfmt::LogKindAt(log, k, &view), "kind view");
        Check(kvfmt::LogSetCmd(log, view.name) == kvfmt::kLogOk, "choose kind");
        uint32_t n = 0;
        for (int which = kvfmt::kLogGetFirst;; which = kvfmt::kLogGetNext) {
            char kind[256], text[kvfmt::kLogTextBuffer];
            unsigned mask = 0;
            uint32_t number = 0;
            size_t items = 0;
            const int rc = kvfmt::LogGetOp(log, kind, sizeof kind, &mask, text, sizeof text, &number, CountItem, &items, which);
            if (rc == kvfmt::kLogNoMore) break;
            Check(rc == kvfmt::kLogOk, "record of an accepted log refused");
            Check(std::strcmp(kind, view.name) == 0, "record of another kind");
            ++n;
        }
        Check(n == view.count, "chain length differs from the kind's count");
        seen += n;
    }
    Check(seen == total, "records differ from the header's count");
    kvfmt::LogDestroy(log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    // Repair the version and the checksum so mutations reach the blocks
    // instead of stopping at the checksum.
    if (size > kvfmt::kLogSummedFrom) {
        std::vector<uint8_t> file(data, data + size);
        const uint32_t version = kvfmt::kLogVersion;
        const uint32_t sum = kvfmt::LogChecksum(file.data(), file.size());
        for (int i = 0; i < 4; ++i) {
            file[kvfmt::kLogVersionOffset + i] = static_cast<uint8_t>(version >> (8 * i));
            file[kvfmt::kLogChecksumOffset + i] = static_cast<uint8_t>(sum >> (8 * i));
        }
        file[0] = static_cast<uint8_t>(kvfmt::kLogMagic);
        file[1] = static_cast<uint8_t>(kvfmt::kLogMagic >> 8);
        Exercise(file.data(), file.size());
    }
    return 0;
}

#else  // KV_LOG_SEED_WRITER

namespace {

bool Write(const std::string& path, void (*fill)(kvfmt::LogHandle*))
{
    kvfmt::LogHandle* log = kvfmt::LogCreate(0, path.c_str(), kvfmt::kLogModeWrite, nullptr, kvfmt::kLogFlagAdministrator);
    if (log == nullptr) return false;
    fill(log);
    const bool ok = kvfmt::LogSave(log, nullptr) == kvfmt::kLogOk;
    kvfmt::LogDestroy(log);
    return ok;
}

// Three kinds with every field form, and the information slots.
void FillThreeKinds(kvfmt::LogHandle* log)
{
    const char* key[] = {"-2147483646;Software\\KvDemo", "Path", ""};
    const char* ini[] = {"Section", "Key", "Value"};
    kvfmt::LogAddOp(log, "CF", 3, "C:\\Demo\\a.dll", 32, nullptr, 0);
    kvfmt::LogAddOp(log, "CDR", 1, "C:\\Demo", 0, nullptr, 0);
    kvfmt::LogAddOp(log, "SRK", 6, nullptr, 0, key, 3);
    kvfmt::LogAddOp(log, "CF", 3, "C:\\Demo\\b.txt", 0, nullptr, 0);
    kvfmt::LogAddOp(log, "INI", 7, "C:\\Windows\\demo.ini", 96, ini, 3);
    kvfmt::LogAddOp(log, "CDR", 1, "C:\\Demo\\Sub", 0, nullptr, 0);
    kvfmt::LogSetInfo(log, 1, "Demo Product");
    kvfmt::LogSetInfo(log, 2, "1.0");
    kvfmt::LogSetInfo(log, 4, "\x02");
    kvfmt::LogSetInfo(log, 11, "KvDemo");
    kvfmt::LogSetInfoNumber(log, 5, 7);
}

void FillNothing(kvfmt::LogHandle*) {}

// Many short kinds, one record each.
void FillManyKinds(kvfmt::LogHandle* log)
{
    for (int i = 0; i < 20; ++i) {
        const std::string kind = "K" + std::to_string(i);
        kvfmt::LogAddOp(log, kind.c_str(), 1, kind.c_str(), 0, nullptr, 0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_seed_writer DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!Write(dir + "/three-kinds.kvu", FillThreeKinds) || !Write(dir + "/empty.kvu", FillNothing) ||
        !Write(dir + "/many-kinds.kvu", FillManyKinds)) {
        std::fprintf(stderr, "log_seed_writer: cannot write the seeds in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

#endif  // KV_LOG_SEED_WRITER
