#pragma once
// quorvel-publish's live publishing: a site written into a local folder
// (--to DIR FOLDER), and --watch, which keeps a site up to date while its PGN
// file grows, one line per cycle, until Ctrl+C.

#include <QString>

#include "publish/ftp_client.h"

namespace quorvel {

struct LiveOptions {
  QString To;      // a local destination folder; empty for the FTP server
  QString Watch;   // the PGN file to follow; empty for a one-off publication
  QString Site;    // with Watch: the local site folder; empty for the default
  QString Folder;  // without Watch: the folder to publish
  QString Host, User, Dir, Fingerprint;
  bool Passive = true;
  bool Tls = true;
  bool Sftp = false;
  QString KeyFile, HostKey;  // SFTP: the key file, the pinned host key
  bool Agent = false;
  THttpTarget Http;        // S3 or WebDAV, when its Kind is set
  int ReplyTimeoutS = 10;  // the longest wait for an answer of the server
};

// The server login the options name.
TFtpLogin LoginFor(const LiveOptions& options, const QString& password);

// The command line's trust decisions. A certificate: trusted by the system or
// pinned with --fingerprint; a host key: the one --host-key pins, else one
// known_hosts knows (a key other than the pinned one is a changed key). With
// complain, a refusal is explained on standard error with the option to pass.
bool AcceptCertificate(const TFtpCertificate& certificate, const QString& pinned, bool complain);
THostKeyVerdict AcceptHostKey(const TSshHostKey& key, const QString& pinned, bool complain);

// Returns the exit status: 0 after a one-off success or Ctrl+C, 1 on failure.
int RunLivePublish(const LiveOptions& options, const QString& password);

}  // namespace quorvel
