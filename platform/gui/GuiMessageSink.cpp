#include "GuiMessageSink.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <future>
#include <memory>

#include "QtText.h"
#include "platform/Dispatcher.h"

namespace korv::gui {

namespace {

constexpr unsigned kIconMask = 0xF0;

QMessageBox::Icon IconForFlags(unsigned flags) {
    switch (flags & kIconMask) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

std::unique_ptr<QMessageBox> MakeBox(const UnicodeString& text, const UnicodeString& caption,
                                     unsigned flags) {
    auto box = std::make_unique<QMessageBox>(IconForFlags(flags), ToQString(caption),
                                             ToQString(text), QMessageBox::Ok);
    // Texts can come from a server (an error page): shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

// The worker's side: a box the UI thread shows and forgets, an answer to wait for.
int ShowFromWorker(const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    Dispatcher::Instance().Synchronize([&] {
        QMessageBox* box = MakeBox(text, caption, flags).release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        // QMessageBox is modal unless told otherwise.
        box->setWindowModality(Qt::NonModal);
        auto answered = std::make_shared<bool>(false);
        QObject::connect(box, &QDialog::finished, box, [answer, answered] {
            if (*answered) return;
            *answered = true;
            answer->set_value(IDOK);
        });
        // Gone unanswered (the application quit): the worker must not wait forever.
        QObject::connect(box, &QObject::destroyed, [answer, answered] {
            if (!*answered) answer->set_value(0);
        });
        box->show();
    });
    return result.get();
}

}  // namespace

int GuiMessageSink::Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
    if (!Dispatcher::Instance().IsUiThread()) return ShowFromWorker(text, caption, flags);
    MakeBox(text, caption, flags)->exec();
    return IDOK;
}

void GuiMessageSink::ShowException(const UnicodeString& message) {
    Show(message, FromQString(QGuiApplication::applicationDisplayName()), MB_ICONERROR);
}

}  // namespace korv::gui
