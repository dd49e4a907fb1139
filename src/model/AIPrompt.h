/*
 * Declares a persistent record with two editable texts that share one changed signal. New prompts
 * come from the public constructor, while loading goes through a private one.
 */
#pragma once

#include "model/PersistentRecord.h"


// A saved chat prompt: a title for the list and the text sent to the model.
class AIPrompt : public PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)

public:
    // Gives the kind without an object; kind() returns the same value through a base pointer.
    static constexpr RecordKind recordKind = RecordKind::aiPrompt;

    AIPrompt(const QString& title, const QString& content);

    RecordKind kind() const override { return recordKind; }

    QString title() const { return m_title; }
    void setTitle(const QString& value);
    QString content() const { return m_content; }
    void setContent(const QString& value);

private:
    friend class ModelContext;

    // An empty type whose one use is to select the loading constructor.
    struct StoreTag {};
    explicit AIPrompt(StoreTag);

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;

    QString m_title;
    QString m_content;
};
