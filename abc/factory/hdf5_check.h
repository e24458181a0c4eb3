#pragma once
// libhdf5 crashes inside itself on some damaged files, where no choice of
// calls of ours avoids it. Before an HDF5 archive is opened in this process,
// the checker (zabc_hdf5_check, beside the reading binary like the
// companion) opens it in a process of its own and walks all of it with the
// calls our readers make; the archive is opened here only when the checker
// ends cleanly within kHdf5CheckSeconds.
#include <string>

namespace zabc {
namespace AbcCoreFactory {

// How long the checker may take before the archive counts as damaged. The
// walk of a sound archive reads each stored sample once; a 30 s budget is
// room for the largest archives a scene names.
constexpr unsigned kHdf5CheckSeconds = 30;

// The checker's file name.
constexpr char kHdf5CheckerFile[] = "zabc_hdf5_check";

// True when fileName may be opened in this process; otherwise false, with
// the text the archive reports in error: "HDF5 archive \"PATH\" is damaged
// (the check stopped with signal N)", "... (the check did not finish in N
// s)", or why the checker could not be run. Each verdict is kept for the
// process, by path, size and modification time: the same file is checked
// once, a changed one again. Safe from several threads; one check of a file
// runs at a time, and those asking meanwhile wait for its verdict.
bool hdf5ArchiveChecked(const std::string& fileName, std::string& error);

// As above with the checker and time limit given (the tests'): checker is
// the checker's path.
bool hdf5ArchiveChecked(
    const std::string& fileName, const std::string& checker, unsigned seconds, std::string& error);

// How many times the checker has been run in this process.
unsigned long hdf5ChecksRun();

} // namespace AbcCoreFactory
} // namespace zabc
