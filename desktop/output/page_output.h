#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWebEngineView;
class TVardelMainForm;

// The window's Print, Save As and E-mail commands on the shown page. Charts (Player,
// and Charts while a chart is shown) are printed through the preview and saved as JPEG
// pictures; the browsers' pages are printed and saved by the browser; the map is saved
// as a snapshot with caption and time; an asset is copied. E-mail starts the mail
// program SendMail beside the program with the page's file and waits for it. A failure
// goes to the status line; no command opens a message box for it.
class TPageOutput : public QObject {
    Q_OBJECT
public:
    explicit TPageOutput(TVardelMainForm& form);

    // Sets the window's handlers of the three commands.
    static void Attach(TVardelMainForm& form);

    void printMenuClick();
    void saveAsBtnClick();
    void emailBtnClick();

    // The mail program (default SendMail in the program's folder).
    QString mailProgram;

private:
    // The chart of the Player or Charts page; null when none is shown.
    QWidget* ShownChart() const;
    // The browser of a holder while it is shown (only the shown Reports and Assets
    // browsers count); null otherwise.
    QWebEngineView* ShownBrowser(QWidget* holder) const;
    QWidget* PageBrowserHolder() const;
    void PrintBrowser(QWebEngineView* browser);
    void SaveBrowserPage(QWebEngineView* browser);
    // The save dialog starting in `saveaspath`; on a name, remembers its folder and
    // writes the file (the extension added when the name has none).
    void SaveThroughDialog(const QString& title, const QString& filter, const QString& extension,
                           const QString& what, const std::function<bool(const QString&)>& write);
    // The file E-mail attaches for the shown page; empty when there is none.
    QString MailAttachment();
    void Fail(const QString& text);

    TVardelMainForm& form_;
};
