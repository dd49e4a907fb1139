// One launch in a process of its own: once a line arrives on standard input it claims the socket argv[1] with
// the file argv[2], then prints "first" and each file handed to it, or "handed" and ends.
#include "app/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    std::string go;
    std::getline(std::cin, go);
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&instance, &SingleInstance::launched, [](const LaunchRequest& request) {
        for (const QUrl& file : request.files)
            say(QStringLiteral("file ") + file.toLocalFile());
    });
    if (!instance.claim({{QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]))}, {}})) {
        say(QStringLiteral("handed"));
        return 0;
    }
    say(QStringLiteral("first"));
    return QCoreApplication::exec();
}
