#pragma once

#include <QObject>

class GraphicsDeviceList;
class GraphicsDevicesVM;
class ModelRowList;
class SystemSettingVM;
class WhisperCppModelVM;

// The whisper.cpp model page: GPU use with the graphics devices found and the one in use, temperature and beam size (both stored when their slider is let
// go), the decoding strategy (stored at once; the beam row shows only for beam search), and the ggml
// catalogue's rows with their downloads.
class WhisperCppModelSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useGPU READ useGPU WRITE setUseGPU NOTIFY optionsChanged)
    Q_PROPERTY(double temperature READ temperature WRITE setTemperature NOTIFY optionsChanged)
    Q_PROPERTY(QString temperatureText READ temperatureText NOTIFY optionsChanged)
    Q_PROPERTY(QString strategy READ strategy WRITE setStrategy NOTIFY optionsChanged)
    Q_PROPERTY(bool showBeamSize READ showBeamSize NOTIFY optionsChanged)
    Q_PROPERTY(int beamSize READ beamSize WRITE setBeamSize NOTIFY optionsChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QObject* devices READ devices CONSTANT)

public:
    WhisperCppModelSettingVM(SystemSettingVM& settings, WhisperCppModelVM& catalogue, GraphicsDeviceList& devices,
                             QObject* parent = nullptr);

    bool useGPU() const;
    void setUseGPU(bool on);
    double temperature() const;
    void setTemperature(double value);
    QString temperatureText() const;
    Q_INVOKABLE void commitTemperature();
    QString strategy() const;
    void setStrategy(const QString& raw);
    bool showBeamSize() const;
    int beamSize() const;
    // Rounded to a whole number of beams, 1 to 5.
    void setBeamSize(int beams);
    Q_INVOKABLE void commitBeamSize();

    QObject* rows() const;
    QObject* devices() const;
    Q_INVOKABLE void downloadModel(const QString& id);
    Q_INVOKABLE void deleteModel(const QString& id);
    Q_INVOKABLE void openModelFolder();

signals:
    void optionsChanged();

private:
    SystemSettingVM& m_settings;
    WhisperCppModelVM& m_catalogue;
    ModelRowList* m_rows;
    GraphicsDevicesVM* m_devices;
};
