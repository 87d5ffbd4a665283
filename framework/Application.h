#pragma once

// The program's one application object: its start-up runs the program and
// reports whether a message loop should follow (ours never needs one: the
// modal dialog brings its own).
class Application {
public:
    virtual ~Application() = default;
    int Run()
    {
        InitInstance();
        return 0;
    }

protected:
    virtual bool InitInstance() = 0;
};
