#pragma once

#include "HangCeiling.h"
#include "KeyringBus.h"
#include "KeyringDaemon.h"
#include "TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// A real keyring, unlocked, on the program's private bus, whose calls the runs count; the tests stop it
// (SIGSTOP) and let it go on (SIGCONT), as a keyring hanging on the desktop does.
template <typename Param>
class CountedKeyringTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyringBus().isRunning());
        const std::optional<QString> notStarted = keyring.start();
        ASSERT_FALSE(notStarted) << notStarted->toStdString();
    }

    QString file() const { return home.dataHome() + "/Quillmark/data/secrets.json"; }
    // Lets the keyring go on and waits until the calls the runs left waiting have ended.
    bool resumeKeyring()
    {
        keyring.resume();
        return QTest::qWaitFor([&] { return *keyringCalls == 0; }, hangCeilingMs);
    }

    TempHome home;
    KeyringDaemon keyring{keyringBus(), KeyringDaemon::State::loginOpen};
    std::shared_ptr<std::atomic<int>> keyringCalls = std::make_shared<std::atomic<int>>(0);
};
