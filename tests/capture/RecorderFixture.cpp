#include "RecorderFixture.h"

#include "model/SecretFileStore.h"

#include <QDir>
#include <QTest>

void RecorderFixture::SetUp()
{
    m_server = std::make_unique<PulseServer>(m_folder.path() + "/pulse");
    ASSERT_TRUE(m_server->ready()) << "the private sound server did not start";
    m_context = std::move(ModelContext::open(m_folder.path() + "/default.store",
                                             std::make_shared<SecretFileStore>(m_folder.path() + "/secrets.json"))
                              .value());
    m_quietMic = m_server->play(MediaProbe::tone(m_folder.filePath("silence.wav"), 60, 0), "Silence", "scrivora_quiet");
    m_settings = std::make_unique<SystemSettingVM>(*m_context, m_clock, m_inputs);
    QDir().mkpath(recordings());
    m_settings->setAudioSavePath(QUrl::fromLocalFile(recordings()));
}

QStringList RecorderFixture::recordedFiles() const
{
    return QDir(recordings()).entryList(QDir::Files);
}

void RecorderFixture::capture(int milliseconds)
{
    QTest::qWait(milliseconds);
}

std::unique_ptr<QProcess> RecorderFixture::playTone(const QString& client, double amplitude, int frequency)
{
    QString file = MediaProbe::tone(m_folder.filePath(client + QString::number(frequency) + ".wav"), 30, amplitude, frequency);
    return m_server->play(file, client);
}
