/*
 * Hosts report web pages in a locked-down QWebEngine setup. makeProfile builds an in-memory
 * profile whose LocalFilesOnlyInterceptor blocks any request outside file, data, blob and about
 * addresses. A ReportPage is made on such a profile and loads the report HTML directly, or from a
 * temporary file when it is large. Script errors the page logs are kept in m_consoleErrors until
 * the next report is shown.
 */
#include "ReportPage.h"

#include "platform/Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace vantrel {

namespace {

// setHtml travels as a data: address, which the engine refuses above 2 MB; a year of logbook is more.
constexpr qsizetype kMaxInMemoryPage = 1536 * 1024;

} // namespace

bool LocalFilesOnlyInterceptor::allowed(const QUrl& url) {
    // The scheme is lowercased before the check, so any capitalisation of file passes; http, https
    // and every other scheme fail.
    const QString scheme = url.scheme().toLower();
    return scheme == "file" || scheme == "data" || scheme == "blob" || scheme == "about";
}

void LocalFilesOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (allowed(info.requestUrl())) return;
    Log::warnf("Report page request blocked: {}", info.requestUrl().toString().toStdString());
    info.block(true);
}

QWebEngineProfile* ReportPage::makeProfile(QObject* parent) {
    // No storage name: off the record, nothing of the pages is kept on disk.
    auto* profile = new QWebEngineProfile(parent);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The interceptor is a child of the profile and is deleted with it.
    profile->setUrlRequestInterceptor(new LocalFilesOnlyInterceptor(profile));
    return profile;
}

ReportPage::ReportPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    // Pages from local files may read other local files but no remote address.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

ReportPage::~ReportPage() = default;

void ReportPage::showReport(const QString& html, const QUrl& baseURL) {
    m_consoleErrors.clear();
    // Resetting deletes the previous big page's folder and file.
    m_bigPageDir.reset();
    const QByteArray bytes = html.toUtf8();
    // Measured in UTF-8 bytes, not characters: each character outside ASCII takes more than one
    // byte.
    if (bytes.size() <= kMaxInMemoryPage) {
        setHtml(html, baseURL);
        return;
    }
    // A private folder (mode 0700) for the page; it goes when the next page is shown or the view closes.
    m_bigPageDir = std::make_unique<QTemporaryDir>();
    QFile file(m_bigPageDir->filePath("report.html"));
    QByteArray withBase = bytes;
    // A file load takes no base URL, so the page carries its own base element; the address is
    // HTML-escaped so it can sit inside the attribute.
    const QByteArray base =
        "<base href=\"" + QString::fromUtf8(baseURL.toEncoded()).toHtmlEscaped().toUtf8() + "\">";
    const qsizetype head = withBase.indexOf("<head>");
    // Placed just after "<head>" (6 characters), or at the very start when the page has no such
    // tag.
    withBase.insert(head >= 0 ? head + 6 : 0, base);
    if (!m_bigPageDir->isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(withBase) != withBase.size()) {
        Log::errorf("Report page could not be written to {}", file.fileName().toStdString());
        // A failed write leaves an empty page and emits loadFinished(false), so whoever is waiting
        // for the load learns of the failure.
        setHtml(QString(), baseURL);
        emit loadFinished(false);
        return;
    }
    file.close();
    load(QUrl::fromLocalFile(file.fileName()));
}

void ReportPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                          int line, const QString& source) {
    // Only errors are kept, as "source:line: message"; warnings and lower levels are dropped.
    if (level == ErrorMessageLevel) {
        m_consoleErrors << QString("%1:%2: %3").arg(source).arg(line).arg(message);
        Log::warnf("Report page script error: {}:{}: {}", source.toStdString(), line, message.toStdString());
    }
}

QUrl reportBaseUrl(const std::string& baseURL) {
    return QUrl(QString::fromStdString(baseURL));
}

} // namespace vantrel
