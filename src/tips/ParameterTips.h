#pragma once

#include <cstring>

/** The hover tip of each parameter's control, in English and Spanish, keyed by
    the parameter's ID; and the history display's. UTF-8. */
namespace ParameterTips
{
    struct Tip
    {
        const char* id;
        const char* english;
        const char* spanish;
    };

    inline constexpr Tip parameters[] {
        { "threshold",
          "Threshold: the level above which the compressor starts turning the signal down. Watch the screen: the grey level should only cross the yellow line on the loud parts.",
          "Threshold: el nivel a partir del cual el compresor empieza a bajar la señal. Mirá la pantalla: lo gris solo tiene que cruzar la línea amarilla en las partes fuertes." },
        { "ratio",
          "Ratio: how hard it turns down what goes over the threshold. 2:1 is gentle glue, 4:1 is firm, above 10:1 it acts almost like a limiter.",
          "Ratio: qué tan fuerte baja lo que pasa del umbral. 2:1 es pegamento suave, 4:1 es firme, arriba de 10:1 actúa casi como un limitador." },
        { "attack",
          "Attack: how fast it reacts when the signal goes over the threshold. Slow (20-30 ms) lets the punch of drums through; fast (under 3 ms) squashes it.",
          "Attack: qué tan rápido reacciona cuando la señal pasa el umbral. Lento (20-30 ms) deja pasar la pegada de la batería; rápido (menos de 3 ms) la aplasta." },
        { "release",
          "Release: how fast it lets go once the signal drops. Short is lively and pumping, long is smooth. With AUTO REL on, this knob is ignored.",
          "Release: qué tan rápido suelta cuando la señal baja. Corto es vivo y bombea, largo es suave. Con AUTO REL prendido esta perilla no se usa." },
        { "autoRelease",
          "Auto release: the release adapts to the material, short for small peaks and longer when compressing hard.",
          "Auto release: la caída se adapta al material, corta para picos chicos y más larga cuando comprime fuerte." },
        { "knee",
          "Knee: how gradually the compression starts around the threshold. 0 is abrupt, 12 dB is very soft and transparent.",
          "Knee: qué tan de a poco empieza la compresión alrededor del umbral. 0 es abrupto, 12 dB es muy suave y transparente." },
        { "makeup",
          "Makeup gain: brings the level back up after compressing. With AUTO GAIN on, it is set for you from the threshold and the ratio.",
          "Makeup: devuelve el nivel después de comprimir. Con AUTO GAIN prendido se calcula solo a partir del umbral y el ratio." },
        { "autoMakeup",
          "Auto gain: sets the makeup for you from the threshold and the ratio.",
          "Auto gain: calcula el makeup solo a partir del umbral y el ratio." },
        { "mix",
          "Mix: the amount of compressed signal blended with the original. Under 100 % is parallel compression: it keeps the punch and adds body.",
          "Mix: cuánta señal comprimida se mezcla con la original. Menos de 100 % es compresión paralela: conserva la pegada y suma cuerpo." },
        { "scHp",
          "Sidechain high-pass: the compressor stops listening to the lows below this frequency, so a big kick does not pump the whole mix. At the minimum it is off.",
          "Pasa-altos del sidechain: el compresor deja de escuchar los graves por debajo de esta frecuencia, así un bombo grande no hace bombear toda la mezcla. En el mínimo está apagado." },
        { "link",
          "Stereo link: 100 % turns both channels down together (the stereo image stays put); 0 % compresses each channel on its own.",
          "Enlace estéreo: 100 % baja los dos canales juntos (la imagen estéreo no se mueve); 0 % comprime cada canal por su cuenta." },
        { "rms",
          "Detector: PEAK (off) reacts to the loudest instants; RMS (on) follows the average level, which is smoother and more musical on full mixes.",
          "Detector: PEAK (apagado) reacciona a los instantes más fuertes; RMS (prendido) sigue el nivel promedio, más suave y musical en mezclas completas." },
        { "outputTrim",
          "Output trim, -24 to +12 dB, after everything.",
          "Ganancia de salida, -24 a +12 dB, después de todo." },
        { "bypass",
          "Bypass: the audio passes through untouched (the dot goes grey).",
          "Bypass: el audio pasa sin tocarse (el punto se pone gris)." },
        { "keyInput",
          "External key: the compressor listens to another track, routed to its sidechain input, instead of its own input (to duck music under a voice, or a bass under its kick). Without a key routed it keeps listening to its input.",
          "Key externo: el compresor escucha otra pista, ruteada a su entrada de sidechain, en lugar de su propia entrada (para bajar la música bajo una voz, o un bajo bajo su bombo). Sin key ruteado sigue escuchando su entrada." },
        { "lookahead",
          "Lookahead: the compressor hears each peak this many milliseconds before it plays, so fast transients are caught instead of slipping through. Above 0 the plug-in delays its audio by 20 ms, which the DAW compensates; at 0 there is no delay.",
          "Lookahead: el compresor escucha cada pico estos milisegundos antes de que suene, así los transitorios rápidos quedan atrapados en vez de escaparse. Arriba de 0 el plug-in retrasa el audio 20 ms, que el DAW compensa; en 0 no hay retraso." },
    };

    inline constexpr Tip history { "history",
        "Last few seconds. Red bars hanging from the top: how many dB are being turned down. Grey: the input level. Yellow line: the threshold.",
        "Últimos segundos. Barras rojas que cuelgan de arriba: cuántos dB se están bajando. Gris: el nivel de entrada. Línea amarilla: el umbral." };

    /** The tip of the parameter with this ID, or null. */
    inline const Tip* find (const char* id) noexcept
    {
        for (const auto& tip : parameters)
            if (std::strcmp (tip.id, id) == 0)
                return &tip;

        return nullptr;
    }
}
