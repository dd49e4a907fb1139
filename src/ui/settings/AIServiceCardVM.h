#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class AIServiceInstance;
class AIServiceSettingVM;

// One endpoint's card on the AI Service page: the endpoint's fields, the rows its provider shows, its
// model menu and the page's state for it. Every edit goes through the page, which saves it.
class AIServiceCardVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString instanceId READ instanceId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(QString apiKey READ apiKey NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool keyShown READ keyShown NOTIFY changed)
    Q_PROPERTY(bool hasUrlRow READ hasUrlRow NOTIFY changed)
    Q_PROPERTY(bool hasKeyRow READ hasKeyRow NOTIFY changed)
    // "preset", "fetched" or "text".
    Q_PROPERTY(QString modelControl READ modelControl NOTIFY changed)
    Q_PROPERTY(QStringList modelOptions READ modelOptions NOTIFY changed)
    // The entry of modelOptions that is the endpoint's model; -1 when none is.
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY changed)
    Q_PROPERTY(bool modelMenuEnabled READ modelMenuEnabled NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString refreshHelp READ refreshHelp NOTIFY changed)

public:
    static constexpr const char* noModelsEntry = "No models available";

    AIServiceCardVM(AIServiceSettingVM& page, AIServiceInstance* instance, QObject* parent = nullptr);

    AIServiceInstance* instance() const;
    QString instanceId() const { return m_id; }
    QString name() const;
    QString providerName() const;
    QString icon() const;
    bool isDefault() const;
    QString url() const;
    QString model() const;
    QString apiKey() const;
    bool expanded() const;
    bool keyShown() const;
    bool hasUrlRow() const;
    bool hasKeyRow() const;
    QString modelControl() const;
    QStringList modelOptions() const;
    int modelIndex() const;
    bool modelMenuEnabled() const;
    bool loading() const;
    QString refreshHelp() const;

    Q_INVOKABLE void setName(const QString& text);
    Q_INVOKABLE void setUrl(const QString& text);
    Q_INVOKABLE void setModel(const QString& text);
    // Chooses the menu entry at `index` of modelOptions; the empty "no models" entry changes nothing.
    Q_INVOKABLE void chooseModel(int index);
    Q_INVOKABLE void setApiKey(const QString& text);
    Q_INVOKABLE void setIsDefault(bool isDefault);
    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE void toggleKeyShown();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void remove();

signals:
    void changed();

private:
    QStringList fetchedOptions() const;

    AIServiceSettingVM& m_page;
    QPointer<AIServiceInstance> m_instance;
    QString m_id;
};
