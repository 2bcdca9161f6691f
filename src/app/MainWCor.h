#pragma once
// The main window controller: the one window of the program.
#include <QMainWindow>
#include <QPointer>

namespace lumi {

class MainWCor : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWCor(QWidget* parent = nullptr);
    ~MainWCor() override;
    // The live main window controller; null before it is made and after it is gone.
    static MainWCor* holder();

private:
    static QPointer<MainWCor> sHolder;
};

} // namespace lumi
