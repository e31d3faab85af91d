// The standalone app: the framework's plug-in window and audio holder, with two
// things a musician without a host needs. On a first run it plays through JACK
// when a JACK server is up (ALSA otherwise); the framework then remembers the
// device chosen. And when no audio device opens it says so in the window,
// instead of showing a compressor that silently does nothing.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
    /** A strip over the top of the window while the app has no audio device; a click opens the device settings. */
    class NoDeviceBanner final : public juce::Component,
                                 private juce::ChangeListener,
                                 private juce::ComponentListener
    {
    public:
        explicit NoDeviceBanner (juce::StandaloneFilterWindow& windowToWatch)
            : window (windowToWatch)
        {
            setName ("No audio device");
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            window.addAndMakeVisible (this);
            window.addComponentListener (this);
            devices().addChangeListener (this);
            update();
        }

        ~NoDeviceBanner() override
        {
            devices().removeChangeListener (this);
            window.removeComponentListener (this);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xffb3261e));
            g.setColour (juce::Colours::white);
            g.setFont (juce::FontOptions (15.0f, juce::Font::bold));
            g.drawFittedText ("No audio device: nothing is processed. Click here or use Options > Audio/MIDI Settings.",
                              getLocalBounds().reduced (10, 0), juce::Justification::centredLeft, 1);
        }

        void mouseUp (const juce::MouseEvent&) override { window.pluginHolder->showAudioSettingsDialog(); }

    private:
        juce::AudioDeviceManager& devices() { return window.pluginHolder->deviceManager; }

        void update()
        {
            setVisible (devices().getCurrentAudioDevice() == nullptr);
            if (auto* content = window.getContentComponent())
                setBounds (content->getBounds().withHeight (30));
            toFront (false);
        }

        void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
        void componentMovedOrResized (juce::Component&, bool, bool) override { update(); }

        juce::StandaloneFilterWindow& window;
    };

    class TavikStandaloneApp final : public juce::JUCEApplication
    {
    public:
        TavikStandaloneApp()
        {
            // The framework's standard settings file: ~/.config/Ostrawerk Tavik.settings.
            juce::PropertiesFile::Options options;
            options.applicationName = JucePlugin_Name;
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
           #if JUCE_LINUX || JUCE_BSD
            options.folderName = "~/.config";
           #endif
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            preferJackOnFirstRun();

            auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);

            if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            {
                headlessHolder = std::move (holder);
                return;
            }

            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                std::move (holder));
            mainWindow->setVisible (true);
            banner = std::make_unique<NoDeviceBanner> (*mainWindow);
        }

        void shutdown() override
        {
            banner = nullptr;
            headlessHolder = nullptr;
            mainWindow = nullptr;
            appProperties.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (headlessHolder != nullptr)
                headlessHolder->savePluginState();
            if (mainWindow != nullptr)
                mainWindow->pluginHolder->savePluginState();
            quit();
        }

    private:
        /** With no device chosen yet, starts on JACK's default ports if a JACK server answers. */
        void preferJackOnFirstRun()
        {
            auto* settings = appProperties.getUserSettings();
            if (settings == nullptr || settings->containsKey ("audioSetup"))
                return;

            std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            if (jack == nullptr)
                return;

            jack->scanForDevices();
            const auto outputs = jack->getDeviceNames (false), inputs = jack->getDeviceNames (true);
            if (outputs.isEmpty())
                return;

            juce::XmlElement setup ("DEVICESETUP");
            setup.setAttribute ("deviceType", jack->getTypeName());
            setup.setAttribute ("audioOutputDeviceName", outputs[juce::jmax (0, jack->getDefaultDeviceIndex (false))]);
            if (! inputs.isEmpty())
                setup.setAttribute ("audioInputDeviceName", inputs[juce::jmax (0, jack->getDefaultDeviceIndex (true))]);
            settings->setValue ("audioSetup", &setup);
        }

        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
        std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
        std::unique_ptr<NoDeviceBanner> banner;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new TavikStandaloneApp(); }
