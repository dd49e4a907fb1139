#pragma once

#include "EventWait.h"
#include "FakeScheduler.h"
#include "ModelFileServer.h"
#include "StoreFixture.h"

#include "model/SottovoxModel.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

// One engine's model catalogue over a local model server, a real store file and a fake clock. The
// environment variable that names the hub points at the server for as long as the fixture lives.
template <typename Catalogue>
class EngineCatalogueFixture : public StoreFixture {
protected:
    explicit EngineCatalogueFixture(const char* hubVariable) : m_hubVariable(hubVariable), m_savedHub(qgetenv(hubVariable))
    {
        qputenv(hubVariable, server.baseUrl().toString().toUtf8());
        context = openStore();
    }
    ~EngineCatalogueFixture() override
    {
        catalogue.reset();
        if (m_savedHub.isNull())
            qunsetenv(m_hubVariable);
        else
            qputenv(m_hubVariable, m_savedHub);
    }

    // A new catalogue on the store, once it has published its rows.
    void createCatalogue()
    {
        catalogue = std::make_unique<Catalogue>(*context, clock);
        ASSERT_TRUE(processEventsUntil([this] { return !catalogue->models().isEmpty(); }));
    }

    SottovoxModel* listed(const QString& id) const
    {
        for (SottovoxModel* row : catalogue->models())
            if (row->id() == id)
                return row;
        ADD_FAILURE() << "not listed: " << id.toStdString();
        return nullptr;
    }

    // The row of this id as a fresh read of the store file has it; null when it is not stored.
    SottovoxModel* storedRow(const QString& id)
    {
        checkContext = openStore();
        Result<QList<SottovoxModel*>> rows = checkContext->fetchAll<SottovoxModel>();
        EXPECT_TRUE(rows.ok());
        for (SottovoxModel* row : rows ? rows.value() : QList<SottovoxModel*>())
            if (row->id() == id)
                return row;
        return nullptr;
    }

    ModelFileServer server;
    FakeScheduler clock;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<ModelContext> checkContext;
    std::unique_ptr<Catalogue> catalogue;

private:
    const char* m_hubVariable;
    QByteArray m_savedHub;
};
