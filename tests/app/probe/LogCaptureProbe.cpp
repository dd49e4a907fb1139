// Prints through every path the application uses while its output is captured, then exits.
#include "app/AppDelegate.h"
#include "model/Scheduler.h"
#include "ui/LogStoreVM.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LogStoreVM logStore(QStringLiteral("app.log"), Scheduler::system());
    {
        AppDelegate delegate;
        delegate.setLogStoreVM(&logStore);
        delegate.setLogStoreVM(&logStore);

        std::printf("out line\n");
        std::fprintf(stderr, "err line\n");
        std::fputs((std::string(10000, 'x') + "\n").c_str(), stdout);
        // "é" split so that its first byte ends a full 4096-byte read.
        const std::string head(LogCapture::chunkSize - 1, 'y');
        ::write(STDOUT_FILENO, head.data(), head.size());
        ::write(STDOUT_FILENO, "\xC3", 1);
        ::write(STDOUT_FILENO, "\xA9 accent\n", 9);
    }
    std::printf("after capture\n");
    return 0;
}
