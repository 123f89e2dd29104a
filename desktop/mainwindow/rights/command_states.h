#pragma once

// The pages of the window, in the order of their tabs.
enum class TContentPage { Tags, Map, Recent, Player, Charts, Reports, History, Assets, Comments };

// What decides which commands of the window are enabled.
struct TCommandStateInput {
    TContentPage activePage = TContentPage::Tags;
    // Content shown on the Charts, Reports and Assets pages.
    bool chartShown = false;
    bool reportBrowserVisible = false;
    bool assetBrowserVisible = false;

    bool hasSelection = false;
    int selectedId = 0;
    // The selected node lies below the root location (2).
    bool selectedUnderRoot = false;

    // The grid of each page has a focused row.
    bool tagRow = false;
    bool chartRow = false;
    bool reportRow = false;
    bool assetRow = false;

    bool canEdit = false;
    int userRole = 0;
    // LocationRightOf the selected location.
    int selectedRight = 0;
    int dialect = 0;
};

// The enabled (and where said, visible) state of every command. Pop-up items follow
// their main-menu twins; the speed buttons follow saveAs, print and email.
struct TCommandStates {
    bool backBtn = false;
    bool saveAs = false, print = false, email = false;
    bool databaseMenu = false;
    bool locNew = false, locClone = false, locUsers = false, locProp = false, locRename = false;
    bool locDel = false, locClear = false;
    bool dataEditor = false, dataImport = false;
    bool tagNew = false, tagProp = false, tagClone = false, tagSetpoint = false, tagData = false, tagDel = false;
    bool chartNew = false, chartClone = false, chartProp = false, chartDel = false;
    bool reportNew = false, reportClone = false, reportProp = false, reportDel = false;
    bool assetNew = false, assetClone = false, assetProp = false, assetDel = false;
    // The Tags, Charts and Assets menus and their pop-ups (users other than
    // administrators need the supervisor right on the location).
    bool tagsMenu = false, chartsMenu = false, assetsMenu = false;
    // Database menu on the dialects.
    bool backupVisible = true, importVisible = true, compactVisible = false;
    bool restoreFromTemplate = false;  // "Restore (from an Ms-Access template database)"
    bool mapTabVisible = false, commentsTabVisible = false;
    // The active page has to change to Tags (its tab is hidden now).
    bool switchToTags = false;
};

TCommandStates ComputeCommandStates(const TCommandStateInput& in);
