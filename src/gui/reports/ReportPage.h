#pragma once

#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <memory>

class QTemporaryDir;

namespace vantrel {

// Lets the report pages read local files (their style sheets, scripts and the chart library) and
// nothing else: a page filled from the user's records must never reach the network.
class LocalFilesOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool allowed(const QUrl& url);
};

// The page a report is shown in: an off-the-record profile of its own with the interceptor, printed
// backgrounds, and the script errors of the page kept for whoever wants to know.
class ReportPage final : public QWebEnginePage {
    Q_OBJECT
public:
    // An off-the-record profile with the interceptor, for report pages only. Its owner deletes the
    // pages made on it first: a profile must outlive its pages.
    static QWebEngineProfile* makeProfile(QObject* parent);
    ReportPage(QWebEngineProfile* profile, QObject* parent);
    ~ReportPage() override;

    // Shows `html` with relative links resolved against `baseURL`. Pages too big for an in-memory
    // load go through a private temporary file that names the base address itself.
    void showReport(const QString& html, const QUrl& baseURL);
    const QStringList& consoleErrors() const { return m_consoleErrors; }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    QStringList m_consoleErrors;
    std::unique_ptr<QTemporaryDir> m_bigPageDir;
};

// The report's base URL as the web view takes it.
QUrl reportBaseUrl(const std::string& baseURL);

} // namespace vantrel
