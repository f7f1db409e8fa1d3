#pragma once
// For the dialogs' tests: every test starts on a configuration store of its own, in a new empty
// folder (KAVENOR_CONFIG_DIR), probed, with the message dialog's state as at program start; the
// store is reset and the folder forgotten afterwards. Header only: it needs the dialogs' layer.

#include "data/ConfigStore.h"
#include "forms/ErrorMess.h"
#include "reports/FontSubstitutes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class FreshConfigurationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        qputenv("KAVENOR_CONFIG_DIR", folder.path().toUtf8());
        ResetConfigurationStore();
        ProbeConfigurationStore();
        ResetMessageState();
    }
    void TearDown() override
    {
        ResetConfigurationStore();
        qunsetenv("KAVENOR_CONFIG_DIR");
    }

    QTemporaryDir folder;
};
