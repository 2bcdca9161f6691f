#pragma once
// The dictionary file page: orders, adds, renames and removes the dictionary packs. This outline
// is the window the main view presents; its page comes with the dictionary order issue.
#include <QDialog>
#include <QPointer>

namespace lumi {

class MdxFileManager : public QDialog {
    Q_OBJECT
public:
    // The page, made on first show.
    static MdxFileManager* holder();

private:
    explicit MdxFileManager(QWidget* parent = nullptr);
    static QPointer<MdxFileManager> sHolder;
};

} // namespace lumi
