#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/result.h"

// Vendor names of MAC address blocks, from the IEEE registries as Debian's ieee-data package
// ships them: MA-L (24-bit prefixes, oui.csv), MA-M (28-bit, mam.csv) and MA-S (36-bit,
// oui36.csv). A MAC is looked up by its longest registered prefix.
class MacVendors {
  public:
    static constexpr const char* DEBIAN_FOLDER = "/usr/share/ieee-data";

    // Reads the registries found in `folder`; a missing file is skipped. Fails with the reason
    // when none can be read.
    static Result<MacVendors> load(const std::filesystem::path& folder = DEBIAN_FOLDER);

    // "aa:bb:cc:dd:ee:ff" (or with '-'); nullopt when unknown or not a MAC.
    std::optional<std::string> lookup(const std::string& mac) const;
    std::size_t size() const { return blocks_.size(); }

    // The registries of this system, read once on first use by any thread.
    static const Result<MacVendors>& shared();
    // The vendor from the shared registries; nullopt when unknown or when they are missing.
    static std::optional<std::string> of(const std::string& mac);

  private:
    // Key: the prefix bits and their count (24, 28 or 36).
    std::unordered_map<std::uint64_t, std::string> blocks_;
};
