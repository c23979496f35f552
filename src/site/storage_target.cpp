/*
 * Turns what the user typed into checked THttpTarget values for S3-compatible storage or WebDAV,
 * builds the published page's public address from a target, and finds S3 credentials. Both
 * builders run their checks in order and stop at the first failure, returning false with a
 * sentence in error. Each resets target with THttpTarget{} before filling it, so no field from an
 * earlier target remains. Origin and PlainAddress are shared by both builders. StoragePageUrl
 * relies on the Url form they store: an origin for S3, and an origin plus a folder path ending in
 * "/" for WebDAV.
 */
#include "site/storage_target.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include "convert/product.h"

namespace quorvel {

namespace {

// "scheme://host[:port]" of a URL, IPv6 hosts in brackets.
QString Origin(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded);
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  QString origin = url.scheme() + QStringLiteral("://") + host;
  // port() is -1 when the URL has none, so only a port written explicitly is kept, even a default
  // one such as 443.
  if (url.port() > 0) origin += QLatin1Char(':') + QString::number(url.port());
  return origin;
}

bool PlainAddress(const QUrl& url, QString& error, const QString& what) {
  if (!url.isValid() || url.host().isEmpty()) {
    error = what + QStringLiteral(" is not an address (https://host[:port]...)");
    return false;
  }
  // Only scheme, host, port and path may remain, so the stored address carries no credentials or
  // parameters.
  if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
      url.hasFragment()) {
    error = what + QStringLiteral(" must hold no user, password, query or fragment");
    return false;
  }
  return true;
}

}  // namespace

bool MakeS3Target(const QString& endpoint, const QString& region, const QString& bucket,
                  const QString& addressing, THttpTarget& target, QString& error) {
  // The first and last characters must be a-z or 0-9 and the middle 1 to 61 characters, which
  // gives a total of 3 to 63.
  static const QRegularExpression bucketRule(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
  static const QRegularExpression regionRule(QStringLiteral("^[a-z0-9-]{1,40}$"));
  // "s3.eu-west-1.amazonaws.com" and "s3-eu-west-1.amazonaws.com" both capture "eu-west-1".
  // "s3.amazonaws.com" does not match, because a segment is needed before ".amazonaws.com".
  static const QRegularExpression awsHost(QStringLiteral("^s3[.-]([a-z0-9-]+)\\.amazonaws\\.com$"));
  if (!bucketRule.match(bucket).hasMatch()) {
    error = QStringLiteral(
        "the bucket name must be 3 to 63 characters of a-z, 0-9, \".\" and "
        "\"-\"");
    return false;
  }
  if (!region.isEmpty() && !regionRule.match(region).hasMatch()) {
    error = QStringLiteral("the region must be a name such as eu-west-1");
    return false;
  }
  if (endpoint.isEmpty() && region.isEmpty()) {
    error = QStringLiteral("an S3 endpoint (https://host[:port]) or an AWS region is needed");
    return false;
  }
  const QUrl url(endpoint.isEmpty() ? QStringLiteral("https://s3.%1.amazonaws.com").arg(region)
                                    : endpoint.trimmed());
  if (!PlainAddress(url, error, QStringLiteral("the endpoint"))) return false;
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
    error = QStringLiteral("the endpoint must begin with https:// (or http://)");
    return false;
  }
  if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
    error = QStringLiteral("the endpoint is a host alone; the bucket and the folder go apart");
    return false;
  }
  const QString host = url.host().toLower();
  const auto aws = awsHost.match(host);
  target = THttpTarget{};
  target.Kind = THttpKind::S3;
  target.Url = Origin(url).toStdString();
  target.Bucket = bucket.toStdString();
  // The typed region wins, then the region named in an AWS host, then "us-east-1" for any other
  // endpoint.
  target.Region = (!region.isEmpty() ? region
                   : aws.hasMatch()  ? aws.captured(1)
                                     : QStringLiteral("us-east-1"))
                      .toStdString();
  if (addressing == QLatin1String("virtual")) {
    target.VirtualHost = true;
  } else if (addressing.isEmpty()) {
    // On an amazonaws.com host, bucket "my-bucket" gets virtual-host style and "my.bucket" gets
    // path style. Any other host gets path style.
    target.VirtualHost =
        host.endsWith(QLatin1String(".amazonaws.com")) && !bucket.contains(QLatin1Char('.'));
  } else if (addressing != QLatin1String("path")) {
    error = QStringLiteral("the addressing is path or virtual");
    return false;
  }
  return true;
}

bool MakeWebDavTarget(const QString& text, THttpTarget& target, QString& error) {
  const QUrl url(text.trimmed());
  if (!PlainAddress(url, error, QStringLiteral("the WebDAV address"))) return false;
  if (url.scheme() != QLatin1String("https")) {
    error = QStringLiteral(
        "the WebDAV address must begin with https://: the password would "
        "travel in clear");
    return false;
  }
  QString path = url.path(QUrl::FullyEncoded);
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  target = THttpTarget{};
  target.Kind = THttpKind::WebDav;
  target.Url = (Origin(url) + path).toStdString();
  return true;
}

QString StoragePageUrl(const THttpTarget& target, const QString& remoteDir) {
  QString folder = remoteDir;
  folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Backslashes become slashes and empty segments are dropped, so "\\www\\chess\\" yields "www"
  // and "chess". Each segment is encoded alone, so a segment can never hold an unencoded "/".
  QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  parts.append(QLatin1String(WebPage));
  for (QString& part : parts) part = QString::fromUtf8(QUrl::toPercentEncoding(part));
  QString base = QString::fromStdString(target.Url);
  if (target.Kind == THttpKind::S3) {
    const QUrl url(base);
    base = target.VirtualHost
               ? url.scheme() + QStringLiteral("://") + QString::fromStdString(target.Bucket) +
                     QLatin1Char('.') + url.authority() + QLatin1Char('/')
               : base + QLatin1Char('/') + QString::fromStdString(target.Bucket) + QLatin1Char('/');
  }
  return base + parts.join(QLatin1Char('/'));
}

bool ReadS3Credentials(const QString& profile, QString& keyId, QString& secret, QString& error) {
  keyId = qEnvironmentVariable("AWS_ACCESS_KEY_ID");
  secret = qEnvironmentVariable("AWS_SECRET_ACCESS_KEY");
  // The environment is used only when both variables are set. If only one is set, it is discarded
  // below and the file is read.
  if (!keyId.isEmpty() && !secret.isEmpty()) return true;
  QString name = profile;
  if (name.isEmpty()) name = qEnvironmentVariable("AWS_PROFILE");
  if (name.isEmpty()) name = QStringLiteral("default");
  QString path = qEnvironmentVariable("AWS_SHARED_CREDENTIALS_FILE");
  if (path.isEmpty()) path = QDir::home().filePath(QStringLiteral(".aws/credentials"));
  // Clearing here keeps a lone environment value from mixing with values taken from the profile.
  keyId.clear();
  secret.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral(
                "no S3 credentials: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, "
                "or write the profile %1 into %2")
                .arg(name, path);
    return false;
  }
  QTextStream in(&file);
  bool inProfile = false;
  // At most 10000 lines of at most 4096 characters each are read, which bounds the work on an
  // oversized file.
  for (int lines = 0; !in.atEnd() && lines < 10000; ++lines) {
    const QString line = in.readLine(4096).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // The section name must match exactly, case included, such as "[default]". A later section
      // of the same name resumes reading, and a later key overrides an earlier one.
      inProfile = line == QLatin1Char('[') + name + QLatin1Char(']');
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!inProfile || equals < 0) continue;
    // Keys match in any letter case. Values keep their case and lose only the surrounding spaces.
    // Lines without "=" are skipped.
    const QString key = line.left(equals).trimmed().toLower();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QLatin1String("aws_access_key_id")) keyId = value;
    if (key == QLatin1String("aws_secret_access_key")) secret = value;
  }
  // The error names only the profile and the file, never a key id or a secret.
  if (keyId.isEmpty() || secret.isEmpty()) {
    error = QStringLiteral(
                "the profile %1 of %2 lacks aws_access_key_id or "
                "aws_secret_access_key")
                .arg(name, path);
    return false;
  }
  return true;
}

}  // namespace quorvel
