#pragma once

#include <QString>

// Program-wide values of the desktop program's run.

// USERID of the logged-in user; 0 before a login.
int CurrentUserId();
void SetCurrentUserId(int userId);

// The application title: the registry's "title", else the product's display name.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
