// Converts one file through the converter, as the program would, and waits; tests kill it midway.
// Usage: conversion_probe <input> <output>
#include "pipeline/AudioConverter.h"
#include "pipeline/FFmpegLocator.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    AudioConverter converter(&FFmpegLocator::locate);
    converter.convertToWav(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), {},
                           [](const std::optional<ConversionError>& error) { QCoreApplication::exit(error ? 1 : 0); });
    return app.exec();
}
