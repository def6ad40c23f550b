#pragma once
// Result codes of the surface and display services, in the shape the
// framework's display code expects: negative on failure, 0 on success, with
// the values the system headers give them.
#include <cstdint>
#include <span>

namespace plat {

using HResult = std::int32_t;

constexpr HResult MakeResult(std::uint32_t v) { return static_cast<HResult>(v); }
inline bool Failed(HResult r) { return r < 0; }

namespace res {
inline constexpr HResult DD_OK = 0;
// Generic values shared with other services.
inline constexpr HResult DDERR_UNSUPPORTED = MakeResult(0x80004001u);
inline constexpr HResult DSERR_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HResult DSERR_GENERIC = MakeResult(0x80004005u);
inline constexpr HResult DSERR_NOAGGREGATION = MakeResult(0x80040110u);
inline constexpr HResult DDERR_NOTINITIALIZED = MakeResult(0x800401F0u);
inline constexpr HResult E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HResult DDERR_INVALIDPARAMS = MakeResult(0x80070057u);
// Display family.
inline constexpr HResult DDERR_ALREADYINITIALIZED = MakeResult(0x88760005u);
inline constexpr HResult DDERR_HEIGHTALIGN = MakeResult(0x8876005Au);
inline constexpr HResult DDERR_SURFACELOST = MakeResult(0x887601C2u);
inline constexpr HResult DDERR_SURFACEBUSY = MakeResult(0x887601AEu);
inline constexpr HResult DDERR_NOTLOCKED = MakeResult(0x88760248u);
inline constexpr HResult DDERR_INVALIDRECT = MakeResult(0x88760096u);
inline constexpr HResult DDERR_INVALIDPIXELFORMAT = MakeResult(0x88760091u);
inline constexpr HResult DDERR_OUTOFVIDEOMEMORY = MakeResult(0x8876017Cu);
inline constexpr HResult DDERR_NOEXCLUSIVEMODE = MakeResult(0x887600E1u);
inline constexpr HResult DDERR_UNSUPPORTEDMODE = MakeResult(0x8876024Eu);
inline constexpr HResult DDERR_NOTFOUND = MakeResult(0x887600FFu);
inline constexpr HResult DDERR_NODIRECTDRAWHW = MakeResult(0x88760233u);
inline constexpr HResult DDERR_NOCLIPPERATTACHED = MakeResult(0x88760238u);
inline constexpr HResult DDERR_NOHWND = MakeResult(0x88760239u);
inline constexpr HResult DDERR_NOFLIPHW = MakeResult(0x887600E6u);
inline constexpr HResult DDERR_INVALIDOBJECT = MakeResult(0x88760082u);
}  // namespace res

struct ResultNameEntry {
    HResult value;
    const char* name;
};

// Every named code, each value once.
std::span<const ResultNameEntry> ResultNames();

// The name of a code of that table, or nullptr for any other value
// (success included).
const char* ResultName(HResult r);

}  // namespace plat
