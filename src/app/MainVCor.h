#pragma once
// The main view: search box, tabs and their pages.
#include <QPointer>
#include <QWidget>

namespace lumi {

class MainVCor : public QWidget {
    Q_OBJECT
public:
    explicit MainVCor(QWidget* parent = nullptr);
    ~MainVCor() override;
    // The live main view controller: the presenting context of alerts and prompts.
    static MainVCor* holder();

private:
    static QPointer<MainVCor> sHolder;
};

} // namespace lumi
