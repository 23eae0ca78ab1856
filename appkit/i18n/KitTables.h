/*
 * Holds the English wordings that serve as lookup keys and declares one translation table for each
 * other language. trIn() finds a pair by the bytes of its English text, so a wording changed here
 * but not in a table falls back to English in that language. A new text needs a constant, a place
 * in kAll and a pair in each table, with both sizes of 22 raised together.
 */
#pragma once

#include "appkit/i18n/KitTexts.h"

#include <array>

namespace korvane::appkit::i18n
{

/** The kit's texts in English, which are their keys, in table order. */
namespace english
{
// The names in braces come back from trIn() as they stand; they can be filled in only after the
// lookup, so a translation has to spell them the same way.
inline constexpr const char* kBadgeTip = "{product} {version} ({format}). Click for updates";
inline constexpr const char* kCheckButton = "Check for updates";
inline constexpr const char* kAutoCheck = "Automatically, once a day";
inline constexpr const char* kGithubNote = "Asks GitHub for the latest release. Nothing is sent to us.";
// Takes the public constant itself, so the two cannot drift apart.
inline constexpr const char* kGithubPrivacy = kGithubPrivacyNote;
inline constexpr const char* kSiteNote = "Asks {site} for the latest release.";
inline constexpr const char* kSitePrivacy =
    "The request goes to {site}, the maker's site, which sees your IP address and this product's "
    "name and version. Nothing else is sent, and the versions are compared here on your machine.";
inline constexpr const char* kLikeTheApp = "Like the app?";
inline constexpr const char* kLeaveATip = "Leave a tip";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kCopyBuildStamp = "Copy build stamp";
inline constexpr const char* kCopied = "copied";
inline constexpr const char* kChecking = "Checking for updates";
inline constexpr const char* kCouldNotCheck = "Could not check (offline?)";
inline constexpr const char* kUpToDate = "Up to date";
inline constexpr const char* kUpdateAvailable = "Update available: v{version}, download";
inline constexpr const char* kLatestRelease = "Latest release: v{version}, download";
inline constexpr const char* kDownload = "Download";
inline constexpr const char* kStampTip = "Version, build stamp and updates";
inline constexpr const char* kStampNewerTip = "A newer release is available. Click for version and updates";
inline constexpr const char* kPreviousPreset = "Previous preset";
inline constexpr const char* kNextPreset = "Next preset";

/** Every key in table order. */
inline constexpr std::array<const char*, 22> kAll {
    kBadgeTip, kCheckButton, kAutoCheck, kGithubNote, kGithubPrivacy, kSiteNote, kSitePrivacy,
    kLikeTheApp, kLeaveATip, kClose, kCopyBuildStamp, kCopied, kChecking, kCouldNotCheck, kUpToDate,
    kUpdateAvailable, kLatestRelease, kDownload, kStampTip, kStampNewerTip, kPreviousPreset, kNextPreset,
};
} // namespace english

/** The kit's translations, one table per language other than English, each with every key
    of english::kAll in its order. */
namespace tables
{
using Table = std::array<TextPair, 22>;
// An array given fewer than 22 pairs still compiles and ends in null pointers, while trIn()
// measures each key it passes with strlen; every pair needs its English text.
extern const Table de;
extern const Table uk;
extern const Table ru;
extern const Table cs;
extern const Table es;
extern const Table fr;
extern const Table it;
extern const Table pl;
extern const Table pt;
extern const Table ro;
extern const Table tr;
} // namespace tables

} // namespace korvane::appkit::i18n
