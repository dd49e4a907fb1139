#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

// Random diariser networks in the published checkpoint layouts (the reference script's PLDA files, and a
// segmentation that finds one speaker wherever there is sound), and a 16 kHz recording of two flite voices
// taking turns with half a second of silence around each turn. Made once per test program.
class GeneratedDiariser {
public:
    static GeneratedDiariser& shared();
    GeneratedDiariser(const GeneratedDiariser&) = delete;
    GeneratedDiariser& operator=(const GeneratedDiariser&) = delete;

    // Empty when everything was made; otherwise what failed.
    const QString& problem() const { return m_problem; }
    QString wav() const;
    // Each checkpoint as a hub serves it: its path from the hub's root ("owner/name/file") and its bytes.
    std::vector<std::pair<std::string, std::string>> hubFiles() const;

private:
    GeneratedDiariser();
    QString make();

    QTemporaryDir m_folder;
    QString m_problem;
};
