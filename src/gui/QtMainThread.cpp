/*
 * Runs work on Qt's GUI thread: runAndWait blocks the caller until the work has run there, and
 * post queues the work and returns at once.
 */
#include "QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vantrel {

void QtMainThread::runAndWait(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application, or when already on its thread, the work runs inline; a
    // BlockingQueuedConnection to one's own thread would deadlock.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void QtMainThread::post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    // work is moved into the lambda because post does not wait. runAndWait can capture by
    // reference because it blocks until the work is done.
    QMetaObject::invokeMethod(app, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

} // namespace vantrel
