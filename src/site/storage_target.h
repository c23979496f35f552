#pragma once
// S3-compatible storage and WebDAV as destinations, for the dialog and
// quorvel-publish alike: the checked target of what the user typed, the
// page's address there, and S3 credentials, which come only from the
// environment or the AWS credentials file, never from the command line or
// the settings.

#include <QString>

#include "publish/ftp_client.h"

namespace quorvel {

// S3: endpoint "http(s)://host[:port]" (empty: AWS in region), a bucket named
// as S3 allows (3 to 63 of a-z, 0-9, "." and "-"), the addressing "path",
// "virtual" or "" (virtual-host style on AWS for buckets without ".", path
// style elsewhere). Returns false with the reason.
bool MakeS3Target(const QString& endpoint, const QString& region, const QString& bucket,
                  const QString& addressing, THttpTarget& target, QString& error);
// WebDAV: an https:// address of a folder, without user, query or fragment.
bool MakeWebDavTarget(const QString& url, THttpTarget& target, QString& error);

// Where the published page can be seen: the object's or file's address.
QString StoragePageUrl(const THttpTarget& target, const QString& remoteDir);

// The key id and secret key: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY when
// both are set, else the profile (empty: AWS_PROFILE, else "default") of
// AWS_SHARED_CREDENTIALS_FILE or ~/.aws/credentials. False with the reason,
// which never holds the secret.
bool ReadS3Credentials(const QString& profile, QString& keyId, QString& secret, QString& error);

}  // namespace quorvel
