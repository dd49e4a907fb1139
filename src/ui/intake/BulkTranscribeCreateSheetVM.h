#pragma once

#include "model/LanguageOption.h"
#include "model/Scheduler.h"
#include "pipeline/BulkTranscriptionConfig.h"
#include "ui/intake/BulkModelCatalogues.h"
#include "ui/intake/BulkModelMenuEntry.h"
#include "ui/shell/SettingsTab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

class SystemSettingVM;

// The bulk transcription sheet: a folder (scanned for media, optionally watched) or a list of files,
// one model and language, the export formats and where they go. A fresh one for each presentation;
// confirming hands one BulkTranscriptionConfig to the presenter and asks to be dismissed. Every
// property notifies through changed(), since nearly every edit moves a count, a text or the create rule.
class BulkTranscribeCreateSheetVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sourceType READ sourceType WRITE setSourceType NOTIFY changed)
    Q_PROPERTY(QStringList sourceTypes READ sourceTypes CONSTANT)
    Q_PROPERTY(QString selectedFolder READ selectedFolderPath NOTIFY changed)
    Q_PROPERTY(QVariantList fileRows READ fileRows NOTIFY changed)
    Q_PROPERTY(QString fileListHeading READ fileListHeading NOTIFY changed)
    Q_PROPERTY(bool isDropTarget READ isDropTarget WRITE setIsDropTarget NOTIFY changed)
    Q_PROPERTY(QVariantList modelMenu READ modelMenu NOTIFY modelMenuChanged)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed)
    Q_PROPERTY(QStringList languageLabels READ languageLabels NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex WRITE setLanguageIndex NOTIFY changed)
    Q_PROPERTY(QString settingPanel READ settingPanel NOTIFY changed)
    Q_PROPERTY(QStringList formatLabels READ formatLabels CONSTANT)
    Q_PROPERTY(QList<bool> formatStates READ formatStates NOTIFY changed)
    Q_PROPERTY(bool exportToSourceLocation READ exportToSourceLocation WRITE setExportToSourceLocation NOTIFY changed)
    Q_PROPERTY(QString customExportLocation READ customExportLocationPath NOTIFY changed)
    Q_PROPERTY(bool autoDetectNewFiles READ autoDetectNewFiles WRITE setAutoDetectNewFiles NOTIFY changed)
    Q_PROPERTY(bool showFolderConflictAlert READ showFolderConflictAlert NOTIFY changed)
    Q_PROPERTY(QString folderConflictMessage READ folderConflictMessage NOTIFY changed)
    Q_PROPERTY(bool canCreateBulkTranscription READ canCreateBulkTranscription NOTIFY changed)
    // The jobs' names and terms, one a line, starting as those of the settings, and what the chosen model makes
    // of them.
    Q_PROPERTY(QString vocabulary READ vocabulary WRITE setVocabulary NOTIFY changed)
    Q_PROPERTY(QString vocabularyNote READ vocabularyNote NOTIFY changed)
    // Why the sheet cannot create its jobs yet; empty when it can.
    Q_PROPERTY(QString createBlockedReason READ createBlockedReason NOTIFY changed)

public:
    enum class SourceType { folder, files };
    using OnConfirm = std::function<void(const BulkTranscriptionConfig&)>;

    BulkTranscribeCreateSheetVM(const SystemSettingVM& settings, const BulkModelCatalogues& catalogues,
                                Scheduler& scheduler, OnConfirm onConfirm, QObject* parent = nullptr);

    QString sourceType() const;
    void setSourceType(const QString& type);
    static QStringList sourceTypes();
    bool isFolderMode() const { return m_sourceType == SourceType::folder; }
    QString vocabulary() const { return m_vocabulary; }
    void setVocabulary(const QString& text);
    QString vocabularyNote() const;
    const QList<QUrl>& selectedFiles() const { return m_selectedFiles; }
    std::optional<QUrl> selectedFolder() const { return m_selectedFolder; }
    QString selectedFolderPath() const;
    // Each entry of the list: its url and the text its line shows.
    QVariantList fileRows() const;
    QString fileListHeading() const;
    bool isDropTarget() const { return m_isDropTarget; }
    void setIsDropTarget(bool target);

    QVariantList modelMenu() const;
    SottovoxModel* selectedModel() const { return m_selectedModel; }
    QString modelLabel() const;
    std::optional<LanguageOption> selectedLanguage() const { return m_selectedLanguage; }
    QStringList languageLabels() const;
    int languageIndex() const;
    void setLanguageIndex(int index);
    std::optional<SettingsTab> settingPanelTab() const { return m_settingPanel; }
    QString settingPanel() const;

    static QStringList formatLabels();
    QList<bool> formatStates() const;
    Q_INVOKABLE void setExportFormat(int index, bool on);
    bool exportToSourceLocation() const { return m_exportToSourceLocation; }
    void setExportToSourceLocation(bool on);
    QString customExportLocationPath() const;
    bool autoDetectNewFiles() const { return m_autoDetectNewFiles; }
    void setAutoDetectNewFiles(bool on);
    bool showFolderConflictAlert() const { return m_showFolderConflictAlert; }
    QString folderConflictMessage() const;

    bool canCreateBulkTranscription() const;
    QString createBlockedReason() const;

    void selectInitialModel();
    // A click on a line of modelMenu.
    Q_INVOKABLE void chooseMenuEntry(int index);
    void selectBulkModel(SottovoxModel* model, SettingsTab tab);
    void revalidateLanguage(const SottovoxModel* model);
    Q_INVOKABLE void closeSettingPanel();

    // The source panel's result: folder mode takes the first folder, files mode appends.
    Q_INVOKABLE void handleSourceImport(const QList<QUrl>& urls);
    Q_INVOKABLE void handleExportLocationImport(const QList<QUrl>& urls);
    // A drop; true when anything was offered. Items that are not local files are skipped.
    Q_INVOKABLE bool handleBulkDrop(const QList<QUrl>& urls);
    void handleDroppedURLs(const QList<QUrl>& urls);
    Q_INVOKABLE void removeSelectedFile(const QUrl& file);
    Q_INVOKABLE void dismissFolderConflictAlert();
    Q_INVOKABLE void createBulkTranscription();

signals:
    void changed();
    void modelMenuChanged();
    void dismissRequested();

private:
    bool chooseFolder(const QUrl& folder);
    void setFlag(bool& flag, bool on);
    void appendNewFiles(const QList<QUrl>& files);
    QList<LanguageOption> languages() const;
    BulkTranscriptionConfig::ExportFormats exportFormats() const;
    bool anyFormat() const;
    void watchCatalogues();

    const SystemSettingVM& m_settings;
    BulkModelCatalogues m_catalogues;
    Scheduler& m_scheduler;
    OnConfirm m_onConfirm;
    QList<BulkModelMenuEntry> m_menu;

    QList<QUrl> m_selectedFiles;
    std::optional<QUrl> m_selectedFolder;
    SourceType m_sourceType = SourceType::folder;
    bool m_isDropTarget = false;
    QPointer<SottovoxModel> m_selectedModel;
    std::optional<LanguageOption> m_selectedLanguage;
    std::optional<SettingsTab> m_settingPanel;
    QList<bool> m_formats{true, false, false, false, false, false, false, false};
    bool m_exportToSourceLocation = true;
    std::optional<QUrl> m_customExportLocation;
    bool m_autoDetectNewFiles = false;
    bool m_showFolderConflictAlert = false;
    QString m_vocabulary;
};
