// The update rules: whether a file from the media replaces the file already
// at its target, decided from the component's rule bits by version first and
// date second.
#include "files/dos_time.h"
#include "files/file_io.h"
#include "files/file_version.h"
#include "files/transfer.h"

namespace {

// -1, 0 or 1 as the entry's version is older, equal or newer (unsigned,
// most significant half first).
int CompareVersions(const UpdateFacts& entry, const UpdateFacts& target)
{
    // The high half decides whenever the two differ, so 0x00020000 against 0x0001FFFF gives 1
    // whatever the low halves hold.
    if (entry.versionHigh != target.versionHigh) return entry.versionHigh > target.versionHigh ? 1 : -1;
    if (entry.versionLow != target.versionLow) return entry.versionLow > target.versionLow ? 1 : -1;
    return 0;
}

// The date rule: true when the entry replaces the target.
bool DateRule(uint32_t rules, const UpdateFacts& entry, const UpdateFacts& target)
{
    // A target without a date always loses to the entry, whatever the date bits ask.
    if (!target.hasDate) return true;
    bool newerWins = (rules & (kRuleDateNewer | kRuleDateNewerToo)) != 0;
    int order = 0;
    // Packed DOS dates and times compare numerically in time order; the time only counts when the
    // dates are equal.
    if (entry.dosDate != target.dosDate) order = entry.dosDate > target.dosDate ? 1 : -1;
    else if (entry.dosTime != target.dosTime) order = entry.dosTime > target.dosTime ? 1 : -1;
    // Entry newer: it replaces under either newer bit, and otherwise unless kRuleDateOlder is set.
    if (order > 0) {
        if (newerWins) return true;
        return !(rules & kRuleDateOlder);
    }
    if (order < 0) {
        if (newerWins) return false;
        return true;
    }
    // Same date and time: it replaces only under a newer bit.
    return newerWins;
}

}  // namespace

// 0 keeps the target and 1 replaces it. With 2 or 3 the date bits decide when there are any;
// otherwise 2 replaces and 3 keeps (see UpdateRules).
int UpdateVersionRule(uint32_t rules, const UpdateFacts& entry, const UpdateFacts& target)
{
    if (!entry.hasVersion && !target.hasVersion) return 2;
    // Only the entry has a version, so it replaces.
    if (!target.hasVersion) return 1;
    if (!entry.hasVersion) return 0;
    // Both newer bits act alike on differing versions; only equal versions tell them apart.
    bool newerRule = (rules & (kRuleVersionNewerOrSame | kRuleVersionNewer)) != 0;
    bool olderRule = (rules & kRuleVersionOlder) != 0;
    switch (CompareVersions(entry, target)) {
    case 1:
        if (newerRule) return 1;
        return olderRule ? 0 : 2;
    case -1:
        if (newerRule) return 0;
        return olderRule ? 1 : 2;
    // Equal versions: kRuleVersionNewerOrSame replaces, kRuleVersionNewer alone leaves it open, an
    // older rule alone leans to keep, no bit keeps.
    default:
        if (rules & kRuleVersionNewerOrSame) return 1;
        if (rules & kRuleVersionNewer) return 2;
        if (olderRule) return 3;
        return 0;
    }
}

int UpdateRules(uint32_t rules, const UpdateFacts& entry, const UpdateFacts& target)
{
    // A missing target is replaced before any rule bit is read; kRuleAlways is tested before
    // kRuleNever, so with both set the file replaces.
    if (!target.present) return 1;
    if (rules & kRuleAlways) return 1;
    if (rules & kRuleNever) return 0;
    int version = 2;
    if (rules & kRuleVersionBits) {
        version = UpdateVersionRule(rules, entry, target);
        // Only a decided 0 or 1 returns here; 2 and 3 go on to the date rule.
        if (version == 0 || version == 1) return version;
    }
    if (rules & kRuleDateBits) return DateRule(rules, entry, target) ? 1 : 0;
    // No date bits: an open result replaces, except the equal-versions lean of 3.
    return version == 3 ? 0 : 1;
}

void UpdateTargetFacts(const char* path, UpdateFacts* out)
{
    *out = UpdateFacts{};
    uint32_t attributes = 0;
    // A directory at the path counts as no target.
    out->present = FileAttrGetEx(path, &attributes) == 0 && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!out->present) return;
    uint32_t high = 0, low = 0;
    out->hasVersion = FileVersionGet(path, &high, &low) == 0;
    out->versionHigh = high;
    out->versionLow = low;
    uint16_t date = 0, time = 0;
    // FileDosTimeGet signals success with 1, unlike the 0 of the other getters; the values are
    // copied whether or not the getters succeeded.
    out->hasDate = FileDosTimeGet(path, &date, &time) == 1;
    out->dosDate = date;
    out->dosTime = time;
}
