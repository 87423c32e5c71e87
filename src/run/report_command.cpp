/*
 * Shows saved results again without computing any figures. With no CsvFile, RunReportCommand
 * copies the Report.txt of the given folders to standard output; otherwise it collects their
 * Summary.csv rows in memory and writes the table once all folders have passed the checks, so a
 * bad folder stops the command before the table is written. In both modes Whole comes first for a
 * folder, and the warning about an unfinished run goes to standard error, apart from the report
 * text.
 */
#include "run/report_command.h"

#include <iostream>
#include <sstream>

#include "run/sweep_table.h"
#include "support/atomic_file.h"
#include "support/fatal.h"
#include "support/regular_file.h"

namespace {
// Whether the run of `folder` ran every block to its last ion (its Summary.json says so).
bool Whole(const std::string& folder) {
    // The text is read just to give a missing file its own message; RunWhole gets the folder and
    // decides.
    std::string summary;
    if (!ReadRegularFile(folder + "/Summary.json", summary))
        Fatal(ExitCode::kCannotOpen,
              "# Error: report: %s holds no Summary.json: not a result folder of zorbex",
              folder.c_str());
    return RunWhole(folder);
}

void WarnUnfinished(const std::string& folder) {
    std::cerr << "# Warning: the run of " << folder
              << " is not whole (interrupted, killed or ended by an error): its figures hold the "
                 "ions accounted up to then\n";
}
} // namespace

int RunReportCommand(const Options& options) {
    if (options.CsvFile.empty()) {
        for (const std::string& folder : options.Folders) {
            const bool whole = Whole(folder);
            std::string report;
            if (!ReadRegularFile(folder + "/Report.txt", report))
                Fatal(ExitCode::kCannotOpen,
                      "# Error: report: %s holds no Report.txt (a run of a version before 1.2 "
                      "writes none: its figures are in Summary.csv)",
                      folder.c_str());
            std::cout << report << std::flush;
            if (!whole) WarnUnfinished(folder);
        }
        return 0;
    }
    std::ostringstream csv;
    std::vector<std::string> header;
    for (const std::string& folder : options.Folders) {
        const bool whole = Whole(folder);
        CsvTable t;
        if (!ReadCsv(folder + "/Summary.csv", t))
            Fatal(ExitCode::kCannotOpen, "# Error: report: %s/Summary.csv cannot be read",
                  folder.c_str());
        // The first folder's header becomes the reference. Rows are appended cell by cell without
        // matching names, so later tables need the same columns in the same order.
        if (header.empty()) {
            header = t.Header;
            csv << "folder,complete";
            for (const std::string& name : header) csv << "," << name;
            csv << "\n";
        } else if (t.Header != header) {
            Fatal(ExitCode::kCannotOpen,
                  "# Error: report: %s/Summary.csv has other columns than %s/Summary.csv (made "
                  "by another version?)",
                  folder.c_str(), options.Folders.front().c_str());
        }
        // Cells are written without quoting: a folder called "a,b" would take two cells and shift
        // the rest of its row.
        if (folder.find(',') != std::string::npos || folder.find('"') != std::string::npos)
            Fatal(ExitCode::kCannotOpen,
                  "# Error: report: a folder name with a comma or a quote "
                  "cannot be a cell of the table: %s",
                  folder.c_str());
        for (const std::vector<std::string>& row : t.Rows) {
            // An unfinished run still contributes its rows, marked false in the second column.
            csv << folder << "," << (whole ? "true" : "false");
            for (const std::string& cell : row) csv << "," << cell;
            csv << "\n";
        }
        if (!whole) WarnUnfinished(folder);
    }
    WriteResultFile(options.CsvFile, csv.str());
    std::cout << "# " << options.Folders.size() << " result folder"
              << (options.Folders.size() > 1 ? "s" : "") << " into " << options.CsvFile
              << std::endl;
    return 0;
}
