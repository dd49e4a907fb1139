#pragma once

#include <QStringList>

#include <cstdio>

class AppSession;

// `models list|download NAME|delete NAME` over the app's catalogues; answers the exit status.
class ModelsCommand {
public:
    static int run(const QStringList& arguments, std::FILE* out);

private:
    static int list(AppSession& session, std::FILE* out);
    static int download(AppSession& session, const QString& name, std::FILE* out);
    static int remove(AppSession& session, const QString& name, std::FILE* out);
};
