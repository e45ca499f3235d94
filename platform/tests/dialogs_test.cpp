/*
 * Checks the input box that makeInputBox builds and the QtDialogs query that runs it. The box must
 * have its title, a child named "icon" holding a picture only when an icon is asked for, a prompt
 * label, and an "edit" field that starts with the old text fully selected. The query test then
 * runs the real modal dialog and closes it from a queued callback.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "platform/dialogs.h"

using namespace qvn;

TEST(InputBox, ShowsTheIconAskedForBesideThePrompt)
{
    // An icon of 0 asks for none, so on the second pass no child named "icon" may exist.
    for (const unsigned icon : {mb::IconInformation, 0u}) {
        std::unique_ptr<QDialog> box(makeInputBox(nullptr, "Device name", "New Name", "USB Serial", icon));
        EXPECT_EQ(box->windowTitle(), "Device name");
        const auto* picture = box->findChild<QLabel*>("icon");
        EXPECT_EQ(picture != nullptr, icon != 0);
        if (picture) {
            EXPECT_FALSE(picture->pixmap().isNull());
        }
        const auto* edit = box->findChild<QLineEdit*>("edit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "USB Serial");
        EXPECT_EQ(edit->selectedText(), "USB Serial");
        bool prompt = false;
        for (const QLabel* l : box->findChildren<QLabel*>())
            prompt = prompt || l->text() == "New Name";
        EXPECT_TRUE(prompt);
    }
}

TEST(InputBox, TheRealDialogsAnswerTheTextOrNothingOnCancel)
{
    QtDialogs dialogs;
    for (const bool ok : {true, false}) {
        // A zero-delay timer fires only once inputQuery's modal loop is running, so it finds the
        // visible dialog. It types into the dialog and then accepts or rejects it; the answer must
        // be the typed text or nullopt.
        QTimer::singleShot(0, [ok] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible()) {
                    box->findChild<QLineEdit*>("edit")->setText("My radio");
                    ok ? box->accept() : box->reject();
                }
            }
        });
        const std::optional<QString> answer =
            dialogs.inputQuery(nullptr, "Device name", "New Name", "old", mb::IconInformation);
        EXPECT_EQ(answer, ok ? std::optional<QString>("My radio") : std::nullopt);
    }
}
