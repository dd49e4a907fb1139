// Main of the speech-package tests: a throwaway home and XDG folders, no proxy or token from the
// machine's environment, and downloads that retry without real waits.
#include "../support/ThrowawayHome.h"
#include "marlowave/DownloadUtils.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const ThrowawayHome home("marlowave-test");
    if (!home.made())
        return 1;
    marlowave::DownloadUtils::TransferPolicy quick;
    quick.firstRetryDelaySeconds = 0.01;
    quick.idleTimeoutSeconds = 2;
    marlowave::DownloadUtils::setTransferPolicy(quick);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
