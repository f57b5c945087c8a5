#pragma once

#include "analysis/Analysis.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// A folder name made from any text (a server or database name) that names no other place:
// only letters, digits, ".", "-" and "_", never "." or "..", at most 80 characters, and a
// short checksum of the whole text so that two texts that read alike keep two folders.
// An empty text gives `empty` with the checksum.
QString safeFolderName(std::string_view text, const char* empty);

// The analyses kept on this machine: one JSON file for each, named after the time it was
// taken, in a folder per server and database below the root
// ($XDG_DATA_HOME/Ordwell/statistics/). The database is the file as the server names it in
// its report; the server is the one reached, however it was named (serverKey). Files are
// written atomically and never replaced; a damaged file is reported and skipped, and stays
// as it is.
class AnalysisHistory {
public:
    explicit AnalysisHistory(QString root = defaultRoot());
    static QString defaultRoot();

    // The server a name reaches, as the history keeps it: its letters in lower case, the
    // default port (3050, "gds_db") left out, and this machine's loopback names
    // ("127.0.0.1", "[::1]") as "localhost": "localhost/3050", "LOCALHOST" and
    // "127.0.0.1/gds_db" are all "localhost", "db1/3051" stays itself. "" (the server on
    // this machine by the local protocol) stays "".
    static std::string serverKey(const std::string& server);

    // The folder of a server's database (under the server's key).
    QString folder(const std::string& server, const std::string& database) const;

    // Writes the analysis as a new file in its folder; returns the file's path. Throws
    // platform::FileError when it cannot be written.
    QString save(const Analysis& analysis) const;

    // The files of a server's database, newest first: those in its folder, and those that
    // name the same server in the database's folder below another server folder (analyses
    // kept before under another name of the server, when folders were named after the
    // server as it was written).
    QStringList files(const std::string& server, const std::string& database) const;

    // One file. Throws AnalysisFormatError for a damaged file, platform::FileError for one
    // that cannot be read.
    static Analysis load(const QString& path);

    // The newest kept analysis of the same server (by its key) and database taken no later than
    // `notAfter` (seconds since 1970 UTC); ask before saving the analysis to compare with it.
    // Files that cannot be read are skipped, each with a sentence in problems.
    std::optional<Analysis> previous(const std::string& server, const std::string& database, int64_t notAfter,
                                     std::vector<std::string>& problems) const;

private:
    QString m_root;
};

} // namespace analysis
