package com.nexil.engine;

/**
 * The engine's player class on the Java side. The host reads the current activity from
 * {@link #currentActivity} and calls its methods; Java code answers the host with
 * {@link #sendMessage}, which reaches a named method of a named scene object on the engine's
 * main thread.
 */
public final class NexilPlayer {
    /** The activity the host calls; null until the application has one. */
    public static volatile Object currentActivity;

    private NexilPlayer() {}

    /**
     * Sends one string to the method {@code methodName} of the scene object {@code objectName}.
     * Any thread; the engine delivers it on its main thread at its next frame.
     */
    public static native void sendMessage(String objectName, String methodName, String message);
}
