#pragma once

#include "model/AppError.h"

#include <QString>

// Why a store cannot be opened, told as a sentence for the user rather than as the database's own message.
namespace StoreRefusal {

QString sentence(const QString& what, const QString& path, const AppError& error);

}
