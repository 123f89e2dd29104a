#pragma once

class TRequestDispatcher;

// Binds the pages this server has to their entries of the dispatcher's table, and the
// session's location rights to the dispatcher's rights check.
void RegisterWebPages(TRequestDispatcher& dispatcher);
