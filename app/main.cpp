// The desktop converter: the main window over the engine, with the Qt previewer back end.
#include "app/QtBackends.h"
#include "app/frm_Main.h"

#include <csignal>
#include <memory>

int main(int argc, char* argv[]) {
    // Past a file size limit, a write should fail with a text naming the file, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    tessaly::TApplication app(argc, argv);
    tessaly::SetPreviewBackend(std::make_shared<tessaly::TQtPreviewBackend>());
    int result;
    {
        tessaly::TfrmMain window;
        window.show();
        result = app.exec();
    }
    // The window's tasks are gone; no preview can be asked for any more.
    tessaly::SetPreviewBackend(nullptr);
    return result;
}
