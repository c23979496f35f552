#pragma once
// quorvel-publish's live publishing: a site written into a local folder
// (--to DIR FOLDER), and --watch, which keeps a site up to date while its PGN
// file grows, one line per cycle, until Ctrl+C.

#include <QString>

namespace quorvel {

struct LiveOptions {
  QString To;      // a local destination folder; empty for the FTP server
  QString Watch;   // the PGN file to follow; empty for a one-off publication
  QString Site;    // with Watch: the local site folder; empty for the default
  QString Folder;  // without Watch: the folder to publish
  QString Host, User, Dir, Fingerprint;
  bool Passive = false;
  bool Tls = true;
};

// Returns the exit status: 0 after a one-off success or Ctrl+C, 1 on failure.
int RunLivePublish(const LiveOptions& options, const QString& password);

}  // namespace quorvel
