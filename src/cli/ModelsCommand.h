#pragma once

#include <QStringList>

#include <cstdio>

class AppSession;
class SottovoxModel;

// `models list|download NAME|delete NAME` over the app's catalogues; answers the exit status.
class ModelsCommand {
public:
    static int run(const QStringList& arguments, std::FILE* out);

private:
    static int list(AppSession& session, std::FILE* out);
    static int download(AppSession& session, SottovoxModel* row, std::FILE* out);
    static int remove(AppSession& session, SottovoxModel* row, std::FILE* out);
};
