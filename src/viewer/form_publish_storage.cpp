// The publish dialog's S3-compatible storage and WebDAV destinations: their
// fields, the settings kept of them (never a key or a password), and the
// target and login an upload takes from them.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "site/settings.h"
#include "site/storage_target.h"
#include "viewer/form_publish.h"

namespace {

// The settings kept: addresses, names and folders only.
const char* const S3EndpointKey = "S3Endpoint";
const char* const S3BucketKey = "S3Bucket";
const char* const S3PrefixKey = "S3Prefix";
const char* const DavUrlKey = "WebDavUrl";
const char* const DavUserKey = "WebDavUser";
const char* const DavDirKey = "WebDavDir";

}  // namespace

void TFormPublish::MakeStorageRows() {
  const auto field = [this](QLabel*& label, QLineEdit*& edit, const QString& caption,
                            const QString& placeholder, const QString& tip) {
    label = new QLabel(caption, this);
    edit = new QLineEdit(this);
    edit->setPlaceholderText(placeholder);
    edit->setToolTip(tip);
    label->setBuddy(edit);
  };
  field(LabelEndpoint, EditEndpoint, QStringLiteral("S3 Endpoint:"),
        QStringLiteral("https://s3.eu-west-1.amazonaws.com"),
        QStringLiteral("The storage service's address: https://host or https://host:port"));
  field(LabelBucket, EditBucket, QStringLiteral("Bucket:"), QStringLiteral("club-games"),
        QStringLiteral("The bucket the site goes into"));
  field(LabelPrefix, EditPrefix, QStringLiteral("Folder (key prefix):"),
        QStringLiteral("events/2026"),
        QStringLiteral("The folder inside the bucket; empty for the bucket's top"));
  field(LabelKeyId, EditKeyId, QStringLiteral("Access key ID:"),
        QStringLiteral("from the environment"),
        QStringLiteral("Left empty: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, else the "
                       "profile in ~/.aws/credentials. Never stored."));
  field(LabelSecret, EditSecret, QStringLiteral("Secret key:"),
        QStringLiteral("from the environment"),
        QStringLiteral("Held in memory only, never stored."));
  EditSecret->setEchoMode(QLineEdit::Password);
  field(LabelDavUrl, EditDavUrl, QStringLiteral("WebDAV address:"),
        QStringLiteral("https://cloud.example.org/remote.php/dav/files/club/"),
        QStringLiteral("The https:// address of your WebDAV folder"));
  field(LabelDavUser, EditDavUser, QStringLiteral("WebDAV Username:"), QString(),
        QStringLiteral("The user name of the WebDAV account"));
  field(LabelDavPassword, EditDavPassword, QStringLiteral("WebDAV Password:"), QString(),
        QStringLiteral("Sent over TLS only; held in memory only, never stored."));
  EditDavPassword->setEchoMode(QLineEdit::Password);
  field(LabelDavDir, EditDavDir, QStringLiteral("Remote directory:"), QStringLiteral("chess"),
        QStringLiteral("A folder below the address; empty for the address itself"));
}

TFormPublish::TDestination TFormPublish::Destination() const {
  return static_cast<TDestination>(ComboDestination->currentIndex());
}

bool TFormPublish::StorageDestination() const {
  return Destination() == DestS3 || Destination() == DestWebDav;
}

void TFormPublish::ReadStorageSettings() {
  const auto settings = quorvel::OpenSettings();
  const std::pair<QLineEdit*, const char*> kept[] = {
      {EditEndpoint, S3EndpointKey}, {EditBucket, S3BucketKey}, {EditPrefix, S3PrefixKey},
      {EditDavUrl, DavUrlKey},       {EditDavUser, DavUserKey}, {EditDavDir, DavDirKey}};
  for (const auto& [edit, key] : kept)
    edit->setText(settings->value(QLatin1String(key)).toString());
}

void TFormPublish::SaveStorageSettings() {
  const auto settings = quorvel::OpenSettings();
  if (Destination() == DestS3) {
    settings->setValue(QLatin1String(S3EndpointKey), EditEndpoint->text().trimmed());
    settings->setValue(QLatin1String(S3BucketKey), EditBucket->text().trimmed());
    settings->setValue(QLatin1String(S3PrefixKey), EditPrefix->text().trimmed());
  } else if (Destination() == DestWebDav) {
    settings->setValue(QLatin1String(DavUrlKey), EditDavUrl->text().trimmed());
    settings->setValue(QLatin1String(DavUserKey), EditDavUser->text());
    settings->setValue(QLatin1String(DavDirKey), EditDavDir->text().trimmed());
  }
}

bool TFormPublish::StorageLogin(THttpTarget& target, TFtpLogin& login, QString& remoteDir,
                                QString& problem) const {
  QString user, secret;
  if (Destination() == DestS3) {
    if (!quorvel::MakeS3Target(EditEndpoint->text().trimmed(), QString(),
                               EditBucket->text().trimmed(), QString(), target, problem))
      return false;
    user = EditKeyId->text().trimmed();
    secret = EditSecret->text();
    if ((user.isEmpty() || secret.isEmpty()) &&
        !quorvel::ReadS3Credentials(QString(), user, secret, problem))
      return false;
    remoteDir = EditPrefix->text().trimmed();
  } else {
    if (!quorvel::MakeWebDavTarget(EditDavUrl->text(), target, problem)) return false;
    user = EditDavUser->text();
    secret = EditDavPassword->text();
    remoteDir = EditDavDir->text().trimmed();
  }
  login = TFtpLogin{};
  login.Host = target.Describe();
  login.Port = 0;
  login.User = user.toStdString();
  login.Password = secret.toStdString();
  return true;
}
