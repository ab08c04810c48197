// The overview of an mbrun folder: "index.html", one self-contained page
// with a row per glacier run (its name, id, balance code, years, points,
// measurements, s, how far the report's passes are off the exact fit, its
// warnings, how it ended) linking each glacier's report.html, and a figure
// of every glacier's year deviations on one time axis; and "regional.csv",
// the same table, and "regional-years.csv", every glacier's years. All are made from what the glaciers' folders hold
// (mbrun-record.txt, mbrun-status.txt, stat/, mbprep-summary.txt), so that
// the page can be made again from the folder alone.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace run {

inline constexpr const char* kIndexPage = "index.html";
inline constexpr const char* kRegionalTable = "regional.csv";
// "regional-years.csv": where a regional analysis starts, one row a glacier
// run and year (of those that ended ok), its year deviation, glacier-wide
// balance (with a hypsometry), ELA (or where it lies beyond the glacier) and
// AAR, each with its standard error; empty where its run has none.
inline constexpr const char* kRegionalYearsTable = "regional-years.csv";
inline constexpr const char* kRegionalYearsColumns[] = {
    "glacier", "id",        "code",       "year",   "deviation",  "se",     "balance",
    "balance_se", "ela",    "ela_se",     "ela_beyond", "ela_limit", "aar", "aar_se"};

// And where the glaciers' annual runs have them, the database's tables of
// every glacier gathered into one for the country: DIR/wgms/mass_balance.csv
// and mass_balance_overview.csv (the rows of each annual run that ended ok,
// in the index's order, checked as mbstat checks its own; one that fails
// the check is left out, told to warn).
//
// Writes them into dir, all or none; returns how many glacier runs they
// list. Throws textio::Error where dir holds no glacier run of mbrun's or
// the files cannot be written.
size_t write_index(const std::filesystem::path& dir, const std::function<void(const std::string&)>& warn = {});

}  // namespace run
