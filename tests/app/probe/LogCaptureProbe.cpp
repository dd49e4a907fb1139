// Prints through every path the application uses while its output is captured, then exits.
#include "app/AppDelegate.h"
#include "model/Scheduler.h"
#include "ui/shell/LogStoreVM.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Waits until the capture's reader has taken everything written to the pipe so far.
void waitUntilRead()
{
    int unread = 1;
    while (::ioctl(STDOUT_FILENO, FIONREAD, &unread) == 0 && unread > 0)
        ::usleep(1000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LogStoreVM logStore(QStringLiteral("app.log"), Scheduler::system());
    {
        AppDelegate delegate;
        delegate.setLogStoreVM(nullptr);
        delegate.setLogStoreVM(&logStore);
        delegate.setLogStoreVM(&logStore);

        std::printf("out line\n");
        std::fprintf(stderr, "err line\n");
        std::fputs((std::string(10000, 'x') + "\n").c_str(), stdout);
        // "é" split between two reads: its first byte ends one 4096-byte write (atomic on a pipe),
        // which the reader has taken whole before the second byte is written.
        waitUntilRead();
        const std::string head = std::string(LogCapture::chunkSize - 1, 'y') + "\xC3";
        ::write(STDOUT_FILENO, head.data(), head.size());
        waitUntilRead();
        ::write(STDOUT_FILENO, "\xA9 accent\n", 9);
    }
    std::printf("after capture\n");
    return 0;
}
