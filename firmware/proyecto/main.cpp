/*
 * Vuzo, the media player: start-up, player state, catalogue and main loop.
 *
 * The media are not in the image: the loader places them in RAM before main
 * runs, at the addresses below. Images are 320 x 240 wallpapers with a
 * 118-byte header; songs are interleaved 16-bit stereo sample arrays.
 */
#include "common_types.h"
#include "dma.h"
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

namespace {

/* Images */
constexpr uint32 VELMO2             = 0x0c080000;   /* splash */
constexpr uint32 velmoPrincipal     = 0x0c660000;   /* menu, nothing highlighted; song list background */
constexpr uint32 playMusic          = 0x0c670000;   /* menu, item 1 highlighted */
constexpr uint32 albunes            = 0x0c120000;   /* menu, item 2 highlighted */
constexpr uint32 verFotos           = 0x0c110000;   /* menu, item 3 highlighted */
constexpr uint32 tokSelvens         = 0x0c130000;   /* photos */
constexpr uint32 starWars           = 0x0c140000;
constexpr uint32 dunmarPerlak       = 0x0c150000;
constexpr uint32 blackAndYellow     = 0x0c640000;
constexpr uint32 blackAndYellowMini = 0x0c650000;   /* covers */
constexpr uint32 starWarsMINI       = 0x0c600000;
constexpr uint32 dunmarPerlakMINI   = 0x0c610000;
constexpr uint32 lisGarbentMINI     = 0x0c620000;
constexpr uint32 wildOnesMINI       = 0x0c630000;

/* Songs and their lengths in bytes */
constexpr uint32 BlackAndYellow         = 0x0c160000;
constexpr uint32 marchaImperial         = 0x0c200000;
constexpr uint32 dunmarPerlakSummer     = 0x0c300000;
constexpr uint32 vivirmivida            = 0x0c500000;
constexpr uint32 wildones               = 0x0c400000;
constexpr uint32 BlackAndYellowSize     = 400000;
constexpr uint32 marchaImperialSize     = 400000;
constexpr uint32 dunmarPerlakSummerSize = 400000;
constexpr uint32 vivirmividaSize        = 400000;
constexpr uint32 wildonesSize           = 400000;

/* Header bytes before the pixels of every image */
constexpr uint8 cabeceraBMP = 118;

}

extern "C" {

/* One catalogue record; each field a zero-terminated text that must stay shorter than its array. */
typedef struct {
    char cancionName[20];
    char autor[15];
    char disco[15];
} Cancion;

static_assert(sizeof(Cancion) == 50, "three character arrays, no padding");

/* Request flags and the log number are shared with the push-button handler. */
volatile int flagEncender;
volatile int flagApagar = 100;
volatile int logCounter;

int rightleftButtonsClickRegister;
int photoListCurrentValue;
int bufferDireccionesBMPlimits;
int bufferDireccionesSongslimits;
int bufferIteractionSongsStart;
int bufferIteractionSongsEnd;
int indiceDeReproduccion;
int trigerPause;
int8 activeList[5];

uint32 *bufferDirecciones[25];
uint32 *bufferImagenesCanciones[9];
uint32 *bufferCanciones[9];
uint32 bufferTamCanciones[9];
Cancion canciones[10];

void instancebufferDirecciones(void);
void infoList_puts(const char *cancion, const char *autor, const char *disco);

void mostrarMenu(int selectedValue);
void viewMusicList(void);
void viewPhotosList(int i);

void playPresentation(void);
void apagarVuzoMessage(void);
void vuzoApagadoMessage(void);
void isr_pb(void);

void isr_keypad(void);
void cleanActiveList(void);
void controladorPrincipal(int selectedValue);
void mostrarCancion(int cancion);
void compruebaIndiceMenus(void);
void compruebaindiceDeReproduccion(void);
void compruebaIndiceFotos(void);
void compruebaIndiceCanciones(void);

}

namespace {

/* bufferDirecciones 0 to 8: splash, the four menu backgrounds, the four photos */
constexpr uint32 imagenes[] = {
    VELMO2, velmoPrincipal, playMusic, albunes, verFotos,
    tokSelvens, starWars, dunmarPerlak, blackAndYellow,
};

struct EntradaCatalogo {
    const char *cancionName;
    const char *autor;
    const char *disco;
    uint32 muestras;
    uint32 tamano;
    uint32 portada;
};

constexpr EntradaCatalogo catalogo[] = {
    {"Black Yellow",   "trel vonak",   "black",         BlackAndYellow,     BlackAndYellowSize,     blackAndYellowMini},
    {"MarchaImperial", "StarWars",     "StarWars",      marchaImperial,     marchaImperialSize,     starWarsMINI},
    {"Summer",         "DunPerlak",    "summer",        dunmarPerlakSummer, dunmarPerlakSummerSize, dunmarPerlakMINI},
    {"vivir mi vida",  "Lisu Garbent", "VIVIR MI VIDA", vivirmivida,        vivirmividaSize,        lisGarbentMINI},
    {"wild Ones",      "Pim vado",     "wild ones",     wildones,           wildonesSize,           wildOnesMINI},
};

constexpr int numImagenes  = sizeof(imagenes) / sizeof(imagenes[0]);
constexpr int numCanciones = sizeof(catalogo) / sizeof(catalogo[0]);

constexpr uint32 longitud(const char *texto)
{
    uint32 n = 0;
    while (texto[n] != '\0') {
        n++;
    }
    return n;
}

/* infoList_puts copies no terminator: a field stays terminated only if its text is shorter than it. */
constexpr bool cabeEnCampo(const char *EntradaCatalogo::*texto, uint32 anchura)
{
    for (const EntradaCatalogo &entrada : catalogo) {
        if (longitud(entrada.*texto) >= anchura) {
            return false;
        }
    }
    return true;
}

static_assert(cabeEnCampo(&EntradaCatalogo::cancionName, sizeof(Cancion::cancionName)), "a title is too long");
static_assert(cabeEnCampo(&EntradaCatalogo::autor, sizeof(Cancion::autor)), "an author is too long");
static_assert(cabeEnCampo(&EntradaCatalogo::disco, sizeof(Cancion::disco)), "an album is too long");
static_assert(numCanciones <= int(sizeof(canciones) / sizeof(canciones[0])), "more songs than records");
static_assert(numImagenes <= int(sizeof(bufferDirecciones) / sizeof(bufferDirecciones[0])), "more images than entries");

inline uint32 *direccion(uint32 address)
{
    return reinterpret_cast<uint32 *>(address);
}

inline const uint8 *imagen(const uint32 *address)
{
    return reinterpret_cast<const uint8 *>(address);
}

/* The frame around the menu and the song list */
constexpr uint16 marcoIzquierda = 10;
constexpr uint16 marcoArriba    = 115;
constexpr uint16 marcoDerecha   = 310;
constexpr uint16 marcoAbajo     = 230;
constexpr uint16 marcoGrosor    = 5;

struct EntradaMenu {
    const char *texto;
    uint16 fila;
};

/* Items 1 to 3 of the main menu, as rightleftButtonsClickRegister numbers them */
constexpr EntradaMenu menu[] = {
    {"Escuchar Musica!! ", 120},
    {"Ver Canciones",      150},
    {"Ver Fotos",          180},
};

constexpr uint16 menuX = 20;

/* Power control: hold times in ms from which a press counts */
constexpr uint16 encenderMinimoMs = 25;
constexpr uint16 apagarMinimoMs   = 200;

/* The farewell and hint screens: a frame and lines of normal text */
constexpr uint16 mensajeMarcoArriba = 10;
constexpr uint16 mensajeX           = 20;
constexpr uint16 mensajeFila1       = 16;
constexpr uint16 mensajeFila2       = 32;
constexpr uint16 mensajeFila3       = 48;

/* Song list rows: the index, ")" and the title */
constexpr uint16 listaIndiceX     = 20;
constexpr uint16 listaParentesisX = 30;
constexpr uint16 listaTituloX     = 40;
constexpr uint16 listaY           = 120;
constexpr uint16 listaPaso        = 15;   /* a pixel less than the font's height */

/* The song screen: inside the menu's frame, a doubled label and a normal text a row */
struct EntradaCancion {
    const char *etiqueta;
    uint16 etiquetaY;
    uint16 textoX;
    uint16 textoY;
};

constexpr uint16 cancionEtiquetaX = 20;
constexpr EntradaCancion pantallaCancion[] = {
    {"Cancion:", 120, 150, 130},
    {"Autor:",   160, 120, 170},
    {"Disco:",   190, 120, 210},
};

/* activeList entries: the screen the keys act on */
constexpr int pantallaMenu      = 1;
constexpr int pantallaCanciones = 2;
constexpr int pantallaLista     = 3;
constexpr int pantallaFotos     = 4;

/* Main menu items, as rightleftButtonsClickRegister numbers them */
constexpr int itemEscuchar = 1;
constexpr int itemLista    = 2;
constexpr int itemFotos    = 3;

/* Ranges of the wrapping counters */
constexpr int ultimoItemMenu  = 3;
constexpr int ultimaCancion   = 4;
constexpr int primeraFoto     = 5;
constexpr int ultimaFilaLista = 5;

}

extern "C" {

static void copiarTexto(char *campo, const char *texto)
{
    for (int i = 0; texto[i] != '\0'; i++) {
        campo[i] = texto[i];
    }
}

/*
 * Starts the power-on line with its number, IRQ masked from taking the
 * number to printing it: isr_pb cannot take the same number in between, nor
 * print a later one ahead of it. The rest of the line goes out with IRQ open.
 */
static void empezarLineaDeEncendido(void)
{
    uint32 irq = GET_IRQFLAG();
    SET_IRQFLAG(1);
    int numero = logCounter;
    logCounter = numero + 1;
    uart0_puts("\n");
    uart0_putint(numero);
    SET_IRQFLAG(irq);
}

void instancebufferDirecciones(void)
{
    for (int i = 0; i < 15; i++) {
        bufferDirecciones[i] = NULL;
    }
    for (int8 &activa : activeList) {
        activa = 0;
    }
    for (Cancion &registro : canciones) {
        for (char &c : registro.cancionName) {
            c = '\0';
        }
        for (char &c : registro.autor) {
            c = '\0';
        }
        for (char &c : registro.disco) {
            c = '\0';
        }
    }

    for (int i = 0; i < numImagenes; i++) {
        bufferDirecciones[i] = direccion(imagenes[i]);
    }
    bufferDireccionesSongslimits = 0;
    bufferDireccionesBMPlimits = numImagenes - 1;

    for (int k = 0; k < numCanciones; k++) {
        bufferImagenesCanciones[k] = direccion(catalogo[k].portada);
    }
    for (int k = 0; k < numCanciones; k++) {
        bufferCanciones[k] = direccion(catalogo[k].muestras);
        bufferTamCanciones[k] = catalogo[k].tamano;
    }
    for (const EntradaCatalogo &entrada : catalogo) {
        infoList_puts(entrada.cancionName, entrada.autor, entrada.disco);
    }

    bufferIteractionSongsEnd = 4;
    bufferIteractionSongsStart = 0;
}

/* Neither the texts' lengths nor the record index are checked: the built-in catalogue keeps to both. */
void infoList_puts(const char *cancion, const char *autor, const char *disco)
{
    int r = bufferDireccionesSongslimits;
    copiarTexto(canciones[r].cancionName, cancion);
    copiarTexto(canciones[r].autor, autor);
    copiarTexto(canciones[r].disco, disco);
    bufferDireccionesSongslimits = r + 1;
}

/* The background is bufferDirecciones entry selectedValue + 1; the item numbered selectedValue is light grey. */
void mostrarMenu(int selectedValue)
{
    segs_off();
    lcd_clear();
    lcd_putWallpaper(imagen(bufferDirecciones[selectedValue + 1]), cabeceraBMP);
    lcd_draw_box(marcoIzquierda, marcoArriba, marcoDerecha, marcoAbajo, BLACK, marcoGrosor);
    for (int item = 1; item <= int(sizeof(menu) / sizeof(menu[0])); item++) {
        const EntradaMenu &entrada = menu[item - 1];
        lcd_puts_x2(menuX, entrada.fila, item == selectedValue ? LIGHTGRAY : BLACK, entrada.texto);
    }
}

/* One row per catalogue index of the window, nothing highlighted; none if the window is empty. */
void viewMusicList(void)
{
    lcd_clear();
    lcd_putWallpaper(imagen(direccion(velmoPrincipal)), cabeceraBMP);
    lcd_draw_box(marcoIzquierda, marcoArriba, marcoDerecha, marcoAbajo, BLACK, marcoGrosor);
    uint16 y = listaY;
    for (int i = bufferIteractionSongsStart; i <= bufferIteractionSongsEnd; i++) {
        lcd_putint(listaIndiceX, y, BLACK, i);
        lcd_puts(listaParentesisX, y, BLACK, ")");
        lcd_puts(listaTituloX, y, BLACK, canciones[i].cancionName);
        y += listaPaso;
    }
}

/* The photo covers the whole screen: no clearing, frame or text. */
void viewPhotosList(int i)
{
    lcd_putWallpaper(imagen(bufferDirecciones[i]), cabeceraBMP);
}

}

extern "C" {

/* Power control's screens: each stays 2 s and leaves a blank screen. */

void playPresentation(void)
{
    lcd_putWallpaper(reinterpret_cast<const uint8 *>(VELMO2), cabeceraBMP);
    sw_delay_s(2);
    lcd_clear();
}

static void mensajeEnMarco(const char *linea1, const char *linea2, const char *linea3)
{
    lcd_clear();
    lcd_draw_box(marcoIzquierda, mensajeMarcoArriba, marcoDerecha, marcoAbajo, BLACK, marcoGrosor);
    lcd_puts(mensajeX, mensajeFila1, BLACK, linea1);
    lcd_puts(mensajeX, mensajeFila2, BLACK, linea2);
    if (linea3 != NULL) {
        lcd_puts(mensajeX, mensajeFila3, BLACK, linea3);
    }
    sw_delay_s(2);
    lcd_clear();
}

void apagarVuzoMessage(void)
{
    mensajeEnMarco("apagando vuzo", "Gracias por elegirnos!!", "pon un 10 a mi producto");
}

void vuzoApagadoMessage(void)
{
    mensajeEnMarco("vuzo apagado pulse ", "durante 4 seg para encender", NULL);
}

static void logBoton(const char *boton, uint16 ms)
{
    uart0_puts(boton);
    uart0_putint(ms);
    uart0_puts(" ms \n");
}

/* Runs with IRQ masked, so logCounter cannot move between printing and stepping it. */
static void logNumerado(const char *mensaje)
{
    uart0_putint(logCounter);
    logCounter = logCounter + 1;
    uart0_puts(mensaje);
}

/*
 * A request may be served while its contact still chatters (the button
 * pressed with bounce as another handler ended), or long after its press
 * (pressed and let go while another handler ran). The buttons are looked at
 * again, a millisecond apart, for as long as a contact takes to settle; a
 * press found down is timed from that moment, and one never found is a press
 * the scan missed. Nothing here waits for a new press with interrupts masked.
 */
static uint8 leerBoton(uint16 *ms)
{
    for (uint32 intento = 0; intento <= PB_KEYDOWN_DELAY; intento++) {
        if (pb_scan() != PB_FAILURE) {
            return pb_getchartime_held(ms);
        }
        sw_delay_ms(1);
    }
    return PB_FAILURE;
}

/*
 * Left press of 25 ms or more: power-on request; shorter: the hint screen.
 * Right press of 200 ms or more: power-off request. Every outcome clears
 * its sub-source bits, failures both, so a stale request cannot run this again.
 */
void __attribute__((interrupt("IRQ"))) isr_pb(void)
{
    uint16 ms = 0;
    switch (leerBoton(&ms)) {
    case PB_TIMEOUT:
        uart0_puts("  - PB TIMEOUT\n");
        EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
        break;
    case PB_FAILURE:
        uart0_puts("  - PB FAILURE\n");
        EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
        break;
    case PB_LEFT:
        logBoton("  - Boton izquierdo pulsado durante ", ms);
        if (ms >= encenderMinimoMs) {
            logNumerado(") log Message : Encendiendo vuzo");
            activeList[1] = 1;
            flagEncender = 10;
        } else {
            vuzoApagadoMessage();
        }
        EXTINTPND = BIT_LEFTPB;
        break;
    case PB_RIGHT:
        logBoton("  - Boton derecho pulsado durante ", ms);
        if (ms >= apagarMinimoMs) {
            flagApagar = 0;
            logNumerado(") log Message : Apagado vuzo");
        }
        EXTINTPND = BIT_RIGHTPB;
        break;
    default:
        EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
        break;
    }
    I_ISPC = BIT_PB;
}

void cleanActiveList(void)
{
    for (int8 &activa : activeList) {
        activa = 0;
    }
}

/* Abandons the song: the interface stopped, BDMA0 and its handler set up afresh, nothing marked as running. */
static void pararCancion(void)
{
    iis_pausewav();
    bdma0_close();
    iis_init(IIS_DMA);
}

/* The digit counts the song from 1 here, from 0 after forward or back. */
void controladorPrincipal(int selectedValue)
{
    photoListCurrentValue = primeraFoto;
    switch (selectedValue) {
    case itemEscuchar:
        segs_off();
        activeList[pantallaCanciones] = 1;
        segs_putchar(static_cast<uint8>(indiceDeReproduccion + 1));
        /*
         * The playback is stopped first, whatever its state. A song left with
         * the menu key, or resumed after its end, is still marked as running,
         * and iis_playwav would wait for an end that only the end-of-transfer
         * interrupt reports: never while this handler runs. A paused one is
         * not marked, but its transfer still holds the channel and its next
         * half-words the FIFO, and whether a new count written over an
         * enabled channel restarts it is not certain on the chip.
         */
        pararCancion();
        mostrarCancion(indiceDeReproduccion);
        break;
    case itemLista:
        segs_off();
        activeList[pantallaLista] = 1;
        viewMusicList();
        break;
    case itemFotos:
        segs_off();
        activeList[pantallaFotos] = 1;
        viewPhotosList(photoListCurrentValue);
        break;
    default:
        break;
    }
}

/* The song starts, once, before its texts are drawn; they come from a copy of its record. */
void mostrarCancion(int cancion)
{
    lcd_clear();
    lcd_putWallpaper(imagen(bufferImagenesCanciones[cancion]), cabeceraBMP);
    lcd_draw_box(marcoIzquierda, marcoArriba, marcoDerecha, marcoAbajo, BLACK, marcoGrosor);
    const Cancion registro = canciones[cancion];
    iis_playwav(reinterpret_cast<int16 *>(bufferCanciones[cancion]), bufferTamCanciones[cancion], FALSE);

    const char *const textos[] = {registro.cancionName, registro.autor, registro.disco};
    for (int i = 0; i < int(sizeof(pantallaCancion) / sizeof(pantallaCancion[0])); i++) {
        const EntradaCancion &entrada = pantallaCancion[i];
        lcd_puts_x2(cancionEtiquetaX, entrada.etiquetaY, BLACK, entrada.etiqueta);
        lcd_puts(entrada.textoX, entrada.textoY, BLACK, textos[i]);
    }
}

/* Each rule makes its second test only when the first fails. */

void compruebaIndiceMenus(void)
{
    if (rightleftButtonsClickRegister > ultimoItemMenu) {
        rightleftButtonsClickRegister = itemEscuchar;
    } else if (rightleftButtonsClickRegister <= 0) {
        rightleftButtonsClickRegister = ultimoItemMenu;
    }
}

void compruebaindiceDeReproduccion(void)
{
    if (indiceDeReproduccion > ultimaCancion) {
        indiceDeReproduccion = 0;
    } else if (indiceDeReproduccion < 0) {
        indiceDeReproduccion = ultimaCancion;
    }
}

void compruebaIndiceFotos(void)
{
    if (photoListCurrentValue > bufferDireccionesBMPlimits) {
        photoListCurrentValue = primeraFoto;
    } else if (photoListCurrentValue < primeraFoto) {
        photoListCurrentValue = bufferDireccionesBMPlimits;
    }
}

/*
 * The window always ends at the first empty record, whatever the move; its
 * start wraps to 0 past that end, and stays at 0 below it.
 */
void compruebaIndiceCanciones(void)
{
    if (bufferIteractionSongsEnd > bufferDireccionesSongslimits) {
        bufferIteractionSongsEnd = ultimaFilaLista;
    } else if (bufferIteractionSongsEnd < ultimaFilaLista) {
        bufferIteractionSongsEnd = ultimaFilaLista;
    }
    if (bufferIteractionSongsStart > bufferIteractionSongsEnd) {
        bufferIteractionSongsStart = 0;
    } else if (bufferIteractionSongsStart < 0) {
        bufferIteractionSongsStart = 0;
    }
}

/* Forward (+1) and back (-1) act on the first screen flag set, the menu first. */
static void moverEnPantalla(int paso)
{
    if (activeList[pantallaMenu] != 0) {
        rightleftButtonsClickRegister += paso;
        compruebaIndiceMenus();
        mostrarMenu(rightleftButtonsClickRegister);
    } else if (activeList[pantallaCanciones] != 0) {
        pararCancion();
        indiceDeReproduccion += paso;
        compruebaindiceDeReproduccion();
        segs_putchar(static_cast<uint8>(indiceDeReproduccion));
        mostrarCancion(indiceDeReproduccion);
    } else if (activeList[pantallaLista] != 0) {
        bufferIteractionSongsStart += paso;
        bufferIteractionSongsEnd += paso;
        compruebaIndiceCanciones();
        viewMusicList();
    } else if (activeList[pantallaFotos] != 0) {
        photoListCurrentValue += paso;
        compruebaIndiceFotos();
        viewPhotosList(photoListCurrentValue);
    }
}

/* On the song screen, play/pause; anywhere else, the item the menu last highlighted. */
static void seleccionar(void)
{
    if (activeList[pantallaCanciones] != 0) {
        if (trigerPause == 0) {
            iis_pausewav();
            trigerPause = 1;
        } else {
            trigerPause = 0;
            iis_continuewav();
        }
    } else {
        cleanActiveList();
        controladorPrincipal(rightleftButtonsClickRegister);
    }
}

/* A song playing plays on under the menu. */
static void irAlMenu(void)
{
    cleanActiveList();
    activeList[pantallaMenu] = 1;
    rightleftButtonsClickRegister = itemEscuchar;
    mostrarMenu(itemEscuchar);
}

/* As for the buttons: looked for while its contact may still settle, timed from when it is found. */
static uint8 leerTecla(uint16 *ms)
{
    for (uint32 intento = 0; intento <= KEYPAD_KEYDOWN_DELAY; intento++) {
        if (keypad_scan() != KEYPAD_FAILURE) {
            return keypad_getchartime_held(ms);
        }
        sw_delay_ms(1);
    }
    return KEYPAD_FAILURE;
}

/*
 * All navigation, drawing and playback control, after the key's release and
 * debounce. Keys without a role do nothing; every code is acknowledged.
 */
void __attribute__((interrupt("IRQ"))) isr_keypad(void)
{
    uint16 ms = 0;
    switch (leerTecla(&ms)) {
    case KEYPAD_TIMEOUT:
        uart0_puts("  - KEYPAD TIMEOUT\n");
        break;
    case KEYPAD_FAILURE:
        uart0_puts("  - KEYPAD FAILURE\n");
        break;
    case KEYPAD_KEY7:
    case KEYPAD_KEYB:
        moverEnPantalla(+1);
        break;
    case KEYPAD_KEY4:
    case KEYPAD_KEYC:
        moverEnPantalla(-1);
        break;
    case KEYPAD_KEY5:
    case KEYPAD_KEY6:
        seleccionar();
        break;
    case KEYPAD_KEY1:
    case KEYPAD_KEY2:
        irAlMenu();
        break;
    default:
        break;
    }
    I_ISPC = BIT_KEYPAD;
}

}

/* The monitor enters here directly; no start-up code runs before. */
int main(void)
{
    sys_init();
    keypad_init();
    lcd_init();
    segs_init();
    uart0_init();
    pbs_init();
    uda1341ts_init();
    iis_init(IIS_DMA);
    lcd_clear();
    lcd_on();
    segs_off();

    flagEncender = 0;
    logCounter = 0;
    flagApagar = 100;
    photoListCurrentValue = 6;
    rightleftButtonsClickRegister = 1;
    instancebufferDirecciones();
    indiceDeReproduccion = 0;
    trigerPause = 0;

    keypad_open(isr_keypad);
    pbs_open(isr_pb);

    for (;;) {
        if (flagEncender != 0 && flagApagar != 0) {
            playPresentation();
            empezarLineaDeEncendido();
            uart0_puts(") Vuzo encendido:\n");
            mostrarMenu(0);
            flagEncender = 0;
        }
        if (flagApagar != 100) {
            apagarVuzoMessage();
            sw_delay_s(4);
            lcd_clear();
            flagEncender = 0;
            flagApagar = 100;
        }
    }
}
